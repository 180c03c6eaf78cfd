#include "listing_engine.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "route_graph.h"

namespace priced_routes {

// Counts are 64-bit words. The walk meets routes one at a time and adds at
// most 48 priced routes per route, so reaching 2^64 would take over 3.8e17
// routes: more than ten years at a billion routes a second. No walk that
// ends can overflow.

namespace {

// The distance of a node cut off from the target. Real distances lie below
// 2^37 (at most 48 weights below 2^31). A quarter of the largest Cost is far
// above them and still leaves room: the sentinel plus weights, minus
// savings, even two sentinels added, fit in 64 bits, so a bound built on a
// cut-off node compares as too far instead of overflowing. (The walk only
// extends nodes that reach the target, so this is margin, not a case it needs.)
constexpr Cost kNoRoute = std::numeric_limits<Cost>::max() / 4;
constexpr std::size_t kPrefixTarget = 4096;  // about this many prefixes, so threads finish close together
// The longest a shared pass goes unreported while its prefixes take long.
constexpr std::chrono::milliseconds kReportInterval{200};

// The cheapest walks (not only simple routes) from each node to the target,
// so they bound every completion of a route prefix from below.
struct TargetDistances {
  std::array<Cost, kTableSize> full{};    // every edge at full price; kNoRoute when cut off
  std::array<Cost, kTableSize> halved{};  // at least one edge, exactly one of them at half price
};

// Dijkstra from the target over two layers of states: (node, nothing halved
// yet) and (node, one edge halved). O(n^2) on at most 98 states.
TargetDistances target_distances(const RouteGraph& graph) {
  std::array<std::array<Cost, kTableSize>, 2> distance{};
  for (auto& layer : distance) layer.fill(kNoRoute);
  std::array<NodeSet, 2> settled{};
  auto relax = [](Cost& slot, Cost value) { slot = std::min(slot, value); };
  distance[0][at(graph.n)] = 0;
  for (;;) {
    int layer = -1;
    int node = 0;
    for (int l = 0; l < 2; ++l) {
      for (int v = 1; v <= graph.n; ++v) {
        const bool open = ((settled[at(l)] >> v) & 1u) == 0;
        if (open && distance[at(l)][at(v)] < kNoRoute &&
            (layer < 0 || distance[at(l)][at(v)] < distance[at(layer)][at(node)])) {
          layer = l;
          node = v;
        }
      }
    }
    if (layer < 0) break;
    settled[at(layer)] |= node_bit(node);
    const Cost here = distance[at(layer)][at(node)];
    for (NodeSet rest = graph.neighbours[at(node)]; rest != 0; rest &= rest - 1) {
      const int from = std::countr_zero(rest);
      const Cost w = graph.weight[at(from)][at(node)];
      if (layer == 0) {
        relax(distance[0][at(from)], here + w);
        relax(distance[1][at(from)], here + w / 2);
      } else {
        relax(distance[1][at(from)], here + w);
      }
    }
  }
  return {distance[0], distance[1]};
}

// The nodes of `candidates` that reach the target through `allowed`: a
// flood from the target that stops once it has met every candidate.
NodeSet live_among(const RouteGraph& graph, NodeSet candidates, NodeSet allowed) {
  return candidates & reachable(graph, graph.n, allowed, candidates);
}

// No route weighs more than its at most n - 1 edges, so no more than the
// n - 1 heaviest edges of the network.
Cost heaviest_route_bound(const RouteGraph& graph) {
  std::vector<Weight> weights;
  for (int x = 1; x <= graph.n; ++x) {
    for (int y = x + 1; y <= graph.n; ++y) {
      if (graph.has_edge(x, y)) weights.push_back(graph.weight[at(x)][at(y)]);
    }
  }
  std::sort(weights.begin(), weights.end(), std::greater<>());
  Cost bound = 0;
  for (std::size_t i = 0; i < weights.size() && i + 1 < at(graph.n); ++i) bound += weights[i];
  return bound;
}

// A route prefix from node 1: nodes[0] = 1, ..., nodes[length - 1] its end,
// which is the target or a node that can still reach it.
struct Prefix {
  std::array<std::uint8_t, kTableSize> nodes{};
  std::uint8_t length = 0;

  int end() const { return nodes[length - 1u]; }
  static Prefix root() {
    Prefix prefix;
    prefix.nodes[0] = 1;
    prefix.length = 1;
    return prefix;
  }
};

// Cuts the search tree into about `wanted` subtrees: prefixes are extended
// shallowest first, each replaced by its live one-step extensions, until
// there are enough or every prefix ends at the target. Every route extends
// exactly one of the prefixes returned; none when the target is cut off.
std::vector<Prefix> split_routes(const RouteGraph& graph, NodeSet nodes, std::size_t wanted) {
  std::deque<Prefix> open;
  std::vector<Prefix> closed;  // prefixes that end at the target: whole routes
  open.push_back(Prefix::root());
  while (!open.empty() && open.size() + closed.size() < wanted) {
    const Prefix prefix = open.front();
    open.pop_front();
    if (prefix.end() == graph.n) {
      closed.push_back(prefix);
      continue;
    }
    NodeSet visited = 0;
    for (std::size_t i = 0; i < prefix.length; ++i) visited |= node_bit(prefix.nodes[i]);
    const NodeSet unvisited = nodes & ~visited;
    for (NodeSet next = live_among(graph, graph.neighbours[at(prefix.end())] & unvisited, unvisited); next != 0;
         next &= next - 1) {
      Prefix child = prefix;
      child.nodes[child.length++] = static_cast<std::uint8_t>(std::countr_zero(next));
      open.push_back(child);
    }
  }
  closed.insert(closed.end(), open.begin(), open.end());
  return closed;
}

// Knuth's estimate of the priced routes that extend `prefix` (see
// estimated_priced_routes), the mean of `walks` random walks on from it.
double estimated_routes_below(const RouteGraph& graph, NodeSet nodes, const Prefix& prefix, int walks,
                              std::mt19937_64& random) {
  NodeSet start_visited = 0;
  for (std::size_t i = 0; i < prefix.length; ++i) start_visited |= node_bit(prefix.nodes[i]);
  double total = 0;
  for (int walk = 0; walk < walks; ++walk) {
    NodeSet visited = start_visited;
    double ways = 1;
    int depth = prefix.length - 1;
    for (int node = prefix.end(); node != graph.n; ++depth) {
      // Never empty: the walk only steps to nodes that still reach n.
      NodeSet next = live_among(graph, graph.neighbours[at(node)] & ~visited, nodes & ~visited);
      const int choices = std::popcount(next);
      ways *= choices;
      for (auto skip = std::uniform_int_distribution<int>(0, choices - 1)(random); skip > 0; --skip) next &= next - 1;
      node = std::countr_zero(next);
      visited |= node_bit(node);
    }
    total += ways * depth;
  }
  return total / walks;
}

// The costs a pass looks at, lo..hi, and their buckets: a cost c falls in
// bucket (c - lo) >> shift.
struct Window {
  Cost lo = 0;
  Cost hi = 0;
  int shift = 0;

  std::size_t buckets() const { return static_cast<std::size_t>((hi - lo) >> shift) + 1; }
};

// lo..hi in at most 2^bits buckets of the narrowest power-of-two width.
Window split_window(Cost lo, Cost hi, int bits) {
  int shift = 0;
  while (((hi - lo) >> shift) >= (Cost{1} << bits)) ++shift;
  return {lo, hi, shift};
}

enum class Tally {
  count,      // priced routes only
  histogram,  // and the costs inside the window, per bucket
  keep,       // and every cost inside the window
};

struct Pass {
  Tally tally = Tally::count;
  Window window;
  bool cut_above = false;  // skip branches whose every cost lies above window.hi
};

struct Tallies {
  std::uint64_t count = 0;               // priced routes met (all of them when nothing is cut)
  std::vector<std::uint64_t> histogram;  // Tally::histogram: costs per bucket of the window
  std::vector<Cost> kept;                // Tally::keep: the costs inside the window, in no order
};

// What every pass over the routes shares: the graph and the distances that
// bound its walk, how many threads walk and how long one walks alone, and the
// prefixes once the tree has been cut for sharing.
struct ListingSetup {
  const RouteGraph& graph;
  NodeSet nodes = 0;  // 1..n
  TargetDistances to_target{};
  unsigned threads = 1;
  std::uint64_t serial_steps = 0;
  bool give_up_past_serial_steps = false;  // a walk that would need sharing declines instead
  std::vector<Prefix> prefixes{};  // empty until a walk proves too long for one thread; then read only
  PhaseProgress progress{nullptr};  // one phase per pass
  double pass_weight = 1;           // each pass's share of the run
  // Per prefix, its share of a pass for the progress reported; made and read
  // by the reporting thread alone, while the walkers walk.
  std::vector<double> prefix_weights{};
};

constexpr std::uint64_t kNoStepLimit = std::numeric_limits<std::uint64_t>::max();

// One thread's walk over the prefixes it is given, with its own tallies.
class Walker {
 public:
  Walker(const ListingSetup& setup, const Pass& pass, std::uint64_t step_limit)
      : setup_(setup), pass_(pass), step_limit_(step_limit) {
    if (pass.tally == Tally::histogram) tallies.histogram.assign(pass.window.buckets(), 0);
  }

  void walk(const Prefix& prefix);

  // True once the walk has taken more than step_limit steps and stopped short.
  bool abandoned() const { return steps_ > step_limit_; }

  Tallies tallies;

 private:
  void extend(int node, NodeSet visited, Cost sum, int depth, Cost best_saving);
  void finish(Cost sum, int depth);

  const ListingSetup& setup_;
  const Pass& pass_;
  std::uint64_t step_limit_;
  std::uint64_t steps_ = 0;
  std::array<Cost, kTableSize> savings_{};  // savings_[i] = w - w/2 of the route's edge i (from 0)
};

void add_to(Tallies& total, Tallies& part) {
  total.count += part.count;
  for (std::size_t b = 0; b < part.histogram.size(); ++b) total.histogram[b] += part.histogram[b];
  total.kept.insert(total.kept.end(), part.kept.begin(), part.kept.end());
  part = Tallies{};
}

constexpr int kPrefixWeightWalks = 8;  // per prefix: 4096 prefixes take some 50 ms at 49 nodes

// Each prefix's share of a pass: the priced routes below it, estimated,
// over all of them. Prefixes cut to one depth can differ by orders of
// magnitude, so counting them alike would make the share a poor clock.
std::vector<double> prefix_weights(const ListingSetup& setup) {
  std::mt19937_64 random(1);
  std::vector<double> weights;
  weights.reserve(setup.prefixes.size());
  double total = 0;
  for (const Prefix& prefix : setup.prefixes) {
    weights.push_back(estimated_routes_below(setup.graph, setup.nodes, prefix, kPrefixWeightWalks, random));
    total += weights.back();
  }
  for (double& weight : weights) weight /= total;
  return weights;
}

// The prefixes walked so far in a shared pass, for the thread that reports
// them. A lock per prefix, a few thousand a pass, costs nothing against its walk.
class PrefixesDone {
 public:
  void add(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      finished_.push_back(index);
    }
    changed_.notify_one();
  }
  // Reports the share done until all of the setup's prefixes are, waking as
  // each is done and at least every kReportInterval; weighs the prefixes
  // first, while the walkers start.
  void report_until_done(ListingSetup& setup) {
    if (setup.prefix_weights.empty()) setup.prefix_weights = prefix_weights(setup);
    std::vector<std::size_t> taken;
    std::size_t done = 0;
    double share = 0;
    std::unique_lock lock(mutex_);
    while (done < setup.prefixes.size()) {
      taken.swap(finished_);
      lock.unlock();  // the sink may take its time; the walkers need not wait for it
      for (const std::size_t index : taken) share += setup.prefix_weights[index];
      done += taken.size();
      taken.clear();
      setup.progress.advance(std::min(share, 1.0));
      lock.lock();
      if (finished_.empty() && done < setup.prefixes.size()) changed_.wait_for(lock, kReportInterval);
    }
  }

 private:
  std::vector<std::size_t> finished_;  // prefixes done since the reporter last looked
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Every prefix walked by `threads` threads, each taking the next prefix from
// a shared index: the calling thread and threads - 1 helpers, or, when
// progress is reported, `threads` helpers while the calling thread reports.
Tallies walk_shared(ListingSetup& setup, const Pass& pass) {
  std::atomic<std::size_t> next{0};
  PrefixesDone done;
  const bool reporting = setup.progress.active();
  auto work = [&setup, &next, &done, reporting](Walker& walker) {
    for (;;) {
      const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= setup.prefixes.size()) return;
      walker.walk(setup.prefixes[index]);
      if (reporting) done.add(index);
    }
  };
  std::vector<Walker> walkers;
  walkers.reserve(setup.threads);  // never moved while a helper holds one
  for (unsigned i = 0; i < setup.threads; ++i) walkers.emplace_back(setup, pass, kNoStepLimit);
  std::vector<std::thread> helpers;
  try {
    for (unsigned i = reporting ? 0 : 1; i < setup.threads; ++i) helpers.emplace_back(work, std::ref(walkers[i]));
  } catch (const std::system_error&) {
    // No more threads to be had: the ones running share the prefixes.
  }
  if (reporting && !helpers.empty()) {
    done.report_until_done(setup);
  } else {
    work(walkers.front());
  }
  for (std::thread& helper : helpers) helper.join();

  Tallies total = std::move(walkers.front().tallies);
  std::size_t kept = total.kept.size();
  for (std::size_t i = 1; i < walkers.size(); ++i) kept += walkers[i].tallies.kept.size();
  total.kept.reserve(kept);
  for (std::size_t i = 1; i < walkers.size(); ++i) add_to(total, walkers[i].tallies);
  return total;
}

// One pass over every route. The calling thread first tries the whole walk
// alone for serial_steps steps, so that small networks never pay for
// threads or prefixes; past that it throws its tallies away, cuts the tree
// into prefixes (once for all passes) and shares them out.
std::optional<Tallies> run_pass(ListingSetup& setup, const Pass& pass) {
  setup.progress.begin(setup.pass_weight);
  if (setup.prefixes.empty()) {
    const bool limited = setup.threads > 1 || setup.give_up_past_serial_steps;
    Walker alone(setup, pass, limited ? setup.serial_steps : kNoStepLimit);
    alone.walk(Prefix::root());
    if (!alone.abandoned()) return std::move(alone.tallies);
    if (setup.give_up_past_serial_steps) return std::nullopt;
    setup.prefixes = split_routes(setup.graph, setup.nodes, kPrefixTarget);
  }
  return walk_shared(setup, pass);
}

void Walker::walk(const Prefix& prefix) {
  const RouteGraph& graph = setup_.graph;
  NodeSet visited = node_bit(prefix.nodes[0]);
  Cost sum = 0;
  Cost best_saving = 0;
  for (std::size_t i = 1; i < prefix.length; ++i) {
    const Weight w = graph.weight[prefix.nodes[i - 1]][prefix.nodes[i]];
    savings_[i - 1] = w - w / 2;
    best_saving = std::max(best_saving, savings_[i - 1]);
    sum += w;
    visited |= node_bit(prefix.nodes[i]);
  }
  const int depth = prefix.length - 1;
  if (prefix.end() == graph.n) {
    finish(sum, depth);
  } else {
    extend(prefix.end(), visited, sum, depth, best_saving);
  }
}

// At `node` (not the target, still able to reach it), after `depth` edges
// of weight `sum` whose largest saving is best_saving.
void Walker::extend(int node, NodeSet visited, Cost sum, int depth, Cost best_saving) {
  if (++steps_ > step_limit_) return;
  const RouteGraph& graph = setup_.graph;
  if (pass_.cut_above) {
    // The cheapest completion halves an edge already walked or one still to come.
    const Cost lowest = sum + std::min(setup_.to_target.full[at(node)] - best_saving,
                                       setup_.to_target.halved[at(node)]);
    if (lowest > pass_.window.hi) return;
  }
  // Some unvisited neighbour leads on to the target through unvisited nodes,
  // since this node could reach it; when there is only one, it is that one.
  NodeSet next = graph.neighbours[at(node)] & ~visited;
  if ((next & (next - 1)) != 0) next = live_among(graph, next, setup_.nodes & ~visited);
  for (; next != 0 && steps_ <= step_limit_; next &= next - 1) {
    const int step = std::countr_zero(next);
    const Weight w = graph.weight[at(node)][at(step)];
    const Cost saving = w - w / 2;
    savings_[at(depth)] = saving;
    if (step == graph.n) {
      finish(sum + w, depth + 1);
    } else {
      extend(step, visited | node_bit(step), sum + w, depth + 1, std::max(best_saving, saving));
    }
  }
}

// A whole route of `depth` edges and weight `sum`.
void Walker::finish(Cost sum, int depth) {
  tallies.count += static_cast<std::uint64_t>(depth);
  if (pass_.tally == Tally::count) return;
  // Locals, so that the loop need not reload them after every store.
  const Window window = pass_.window;
  const auto span = static_cast<std::uint64_t>(window.hi - window.lo);
  const Cost top = sum - window.lo;  // a cost's offset into the window is top - saving
  if (pass_.tally == Tally::histogram) {
    std::uint64_t* const buckets = tallies.histogram.data();
    for (std::size_t i = 0; i < at(depth); ++i) {
      const auto offset = static_cast<std::uint64_t>(top - savings_[i]);  // out of the window: above span
      if (offset <= span) ++buckets[offset >> window.shift];
    }
  } else {
    for (std::size_t i = 0; i < at(depth); ++i) {
      const auto offset = static_cast<std::uint64_t>(top - savings_[i]);
      if (offset <= span) tallies.kept.push_back(sum - savings_[i]);
    }
  }
}

std::optional<Answer> answer_by_listing(const RouteGraph& graph, std::int32_t k, const ListingOptions& options,
                                        bool quick) {
  ListingSetup setup{.graph = graph};
  if (graph.n == 0) return Answer{};
  setup.to_target = target_distances(graph);
  if (setup.to_target.full[1] == kNoRoute) return Answer{};
  setup.nodes = ((NodeSet{1} << graph.n) - 1) << 1;
  const unsigned threads = options.threads != 0 ? options.threads : usable_cpus();
  setup.threads = std::clamp(threads, 1u, kMaxListingThreads);
  setup.serial_steps = options.serial_steps;
  setup.give_up_past_serial_steps = quick;
  const int bits = std::clamp(options.histogram_bits, 1, 16);

  const bool wants_kth = k >= 1;
  Pass pass{wants_kth ? Tally::histogram : Tally::count,
            split_window(setup.to_target.halved[1], heaviest_route_bound(graph), bits), false};
  // Each pass narrows the shift by `bits` at least, and one of shift 0 is the last.
  const int most_passes = wants_kth ? 1 + (pass.window.shift + bits - 1) / bits : 1;
  setup.progress = PhaseProgress(options.progress);
  setup.pass_weight = 1.0 / most_passes;
  std::optional<Tallies> first = run_pass(setup, pass);
  if (!first) return std::nullopt;
  Tallies tallies = std::move(*first);
  // Later passes cut branches the first walked, so they finish within its steps.
  setup.give_up_past_serial_steps = false;
  Answer answer{WideCount(tallies.count), std::nullopt};
  if (!wants_kth || static_cast<std::uint64_t>(k) > tallies.count) return answer;

  // Invariant: the window holds at least `rank` costs, and the k-th smallest
  // of all is the rank-th smallest of those.
  auto rank = static_cast<std::uint64_t>(k);
  for (;;) {
    std::size_t bucket = 0;
    while (tallies.histogram[bucket] < rank) rank -= tallies.histogram[bucket++];
    const std::uint64_t held = tallies.histogram[bucket];
    const Cost lo = pass.window.lo + (static_cast<Cost>(bucket) << pass.window.shift);
    const Cost hi = std::min(pass.window.hi, lo + (Cost{1} << pass.window.shift) - 1);
    if (lo == hi) {
      answer.kth = lo;
      return answer;
    }
    pass.cut_above = true;
    if (held <= options.kept_costs) {
      pass.tally = Tally::keep;
      pass.window = {lo, hi, 0};
      tallies = std::move(*run_pass(setup, pass));
      const auto nth = tallies.kept.begin() + static_cast<std::ptrdiff_t>(rank - 1);
      std::nth_element(tallies.kept.begin(), nth, tallies.kept.end());
      answer.kth = *nth;
      return answer;
    }
    pass.window = split_window(lo, hi, bits);
    tallies = std::move(*run_pass(setup, pass));
  }
}

}  // namespace

unsigned usable_cpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    const int count = CPU_COUNT(&cpus);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);  // more CPUs than a cpu_set_t holds, say
}

Answer listing_answer(const PreparedNetwork& network, std::int32_t k, const ListingOptions& options) {
  const Answer answer = *answer_by_listing(network.graph(), k, options, false);
  PhaseProgress(options.progress).done();
  return answer;
}

double estimated_priced_routes(const PreparedNetwork& network, int walks) {
  const RouteGraph& graph = network.graph();
  if (graph.n < 2 || walks < 1) return 0;
  const NodeSet nodes = ((NodeSet{1} << graph.n) - 1) << 1;
  if (live_among(graph, node_bit(1), nodes) == 0) return 0;
  std::mt19937_64 random(1);
  return estimated_routes_below(graph, nodes, Prefix::root(), walks, random);
}

std::optional<Answer> quick_listing_answer(const PreparedNetwork& network, std::int32_t k, std::uint64_t steps) {
  ListingOptions options;
  options.threads = 1;
  options.serial_steps = steps;
  return answer_by_listing(network.graph(), k, options, true);
}

Estimate listing_estimate(double priced_routes, unsigned threads) {
  const unsigned used = std::clamp(threads, 1u, kMaxListingThreads);
  // Its histograms and kept costs (a few megabytes a thread) lie outside the counting engines' budget.
  return {.seconds = priced_routes / (kListedRoutesPerSecond * used), .bytes = 0, .sure = true};
}

}  // namespace priced_routes
