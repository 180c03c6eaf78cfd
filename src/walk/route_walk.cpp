#include "walk/route_walk.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <queue>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace priced_routes {

// Counts are 64-bit words. The walk meets routes one at a time and adds at
// most 48 priced routes per route, so reaching 2^64 would take over 3.8e17
// routes: more than ten years at a billion routes a second. No walk that
// ends can overflow.

namespace {

// The longest a shared pass goes unreported while its prefixes take long.
constexpr std::chrono::milliseconds kReportInterval{200};
constexpr int kPrefixWeightWalks = 8;  // per prefix: 4096 prefixes take some 50 ms at 49 nodes
// The cut into prefixes extends at most this many times the prefixes wanted,
// so that a narrow, deep tree is not expanded whole.
constexpr std::size_t kMostExpansionsPerPrefix = 16;
// Networks of at least this mean degree are cut by room below the cut, not by depth.
constexpr int kDenseMeanDegree = 16;
// A pass projects its costs from the prefixes walked whole once it has
// walked at least this share of them (1 / this).
constexpr std::uint64_t kProjectionShare = 16;

// The weight of a prefix, its largest saving and its visited nodes.
struct PrefixState {
  Cost sum = 0;
  Cost best_saving = 0;
  NodeSet visited = 0;
};

PrefixState state_of(const RouteGraph& graph, const Prefix& prefix) {
  PrefixState state{0, 0, node_bit(prefix.nodes[0])};
  for (std::size_t i = 1; i < prefix.length; ++i) {
    const Weight w = graph.weight[prefix.nodes[i - 1]][prefix.nodes[i]];
    state.sum += w;
    state.best_saving = std::max<Cost>(state.best_saving, w - w / 2);
    state.visited |= node_bit(prefix.nodes[i]);
  }
  return state;
}

// The cheapest completion of a prefix at `node` of weight `sum`: it halves
// an edge already walked or one still to come.
Cost cheapest_completion(const TargetDistances& to_target, int node, Cost sum, Cost best_saving) {
  return sum + std::min(to_target.full[at(node)] - best_saving, to_target.halved[at(node)]);
}

// Cuts the search tree into about `wanted` subtrees: prefixes are extended
// one at a time, each replaced by its live one-step extensions whose
// cheapest completion lies at or below `cut`, until there are enough or every
// prefix ends at the target. The shallowest is extended first, except on
// dense networks under a cut: there a prefix's first steps alone make
// thousands, their depth says little of what they hold, and the one of the
// cheapest completion, with the most room below the cut, holds the most
// routes. Extended by depth there, a few prefixes of cheap beginnings
// would hold most of a pass (on complete 49 half of a pass in 15 of 4096),
// the threads would wait on them and a pass stopped early would sample
// them poorly; extended by room on sparse ones, the deep cheap prefixes
// are split while shallow ones hold long routes (king 4x10 ran slower on
// 15 threads). Every route with a cost at or below the cut extends exactly
// one of the prefixes returned; none when there is no such.
std::vector<Prefix> split_routes(const WalkSetup& setup, std::size_t wanted, Cost cut) {
  const RouteGraph& graph = setup.graph;
  // (depth or cheapest completion, order of making): the least is extended
  // first; the order made breaks ties, so that the cut does not depend on
  // the heap's layout.
  using Entry = std::pair<std::pair<Cost, std::size_t>, Prefix>;
  auto later = [](const Entry& a, const Entry& b) { return a.first > b.first; };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> open(later);
  const bool by_room = cut < kNoRoute && 2 * graph.edge_count() >= kDenseMeanDegree * graph.n;
  std::size_t made = 0;
  std::vector<Prefix> closed;  // prefixes that end at the target: whole routes
  if (setup.to_target.halved[1] <= cut) open.push({{0, made++}, Prefix::root()});
  std::size_t expansions = 0;
  while (!open.empty() && open.size() + closed.size() < wanted && expansions++ < kMostExpansionsPerPrefix * wanted) {
    const Prefix prefix = open.top().second;
    open.pop();
    if (prefix.end() == graph.n) {
      closed.push_back(prefix);
      continue;
    }
    const PrefixState state = state_of(graph, prefix);
    const NodeSet unvisited = setup.nodes & ~state.visited;
    for (NodeSet next = live_among(graph, graph.neighbours[at(prefix.end())] & unvisited, unvisited); next != 0;
         next &= next - 1) {
      const int step = std::countr_zero(next);
      const Weight w = graph.weight[at(prefix.end())][at(step)];
      const Cost bound =
          cheapest_completion(setup.to_target, step, state.sum + w, std::max<Cost>(state.best_saving, w - w / 2));
      if (bound > cut) continue;
      Prefix child = prefix;
      child.nodes[child.length++] = static_cast<std::uint8_t>(step);
      open.push({{by_room ? bound : Cost{child.length}, made++}, child});
    }
  }
  for (; !open.empty(); open.pop()) closed.push_back(open.top().second);
  return closed;
}

// What the walkers of one pass share: the costs at or below the window's top
// that they have published, and whether they are to stop.
struct PassState {
  std::atomic<std::uint64_t> met{0};
  std::atomic<std::uint64_t> whole{0};      // prefixes walked whole
  std::atomic<std::uint64_t> met_whole{0};  // their costs at or below the window's top
  std::atomic<bool> halt{false};
  std::atomic<bool> out_of_time{false};
};

// One thread's walk over the prefixes it is given, with its own tallies.
class Walker {
 public:
  Walker(const WalkSetup& setup, const Pass& pass, PassState& state, std::uint64_t step_limit)
      : setup_(setup), pass_(pass), state_(state), step_limit_(step_limit) {
    if (pass.tally == Tally::histogram) tallies.histogram.assign(pass.window.buckets(), 0);
  }

  void walk(const Prefix& prefix);
  // The tallies, with the steps taken.
  Tallies take_tallies() {
    tallies.steps = steps_;
    return std::move(tallies);
  }

  // Publishes the costs met at or below the window's top and halts the walk
  // when the pass is to stop or the deadline has passed.
  void check_in();

  // True once the walk has taken more than step_limit steps and stopped short.
  bool abandoned() const { return !halted_ && steps_ > step_limit_; }
  bool halted() const { return halted_; }

  Tallies tallies;
  std::size_t prefixes_walked = 0;     // whole
  std::size_t prefixes_cut_short = 0;  // halted inside
  std::size_t prefixes_skipped = 0;    // taken after the halt
  std::uint64_t met_in_whole = 0;      // costs below or inside the window, of the prefixes walked whole

 private:
  void extend(int node, NodeSet visited, Cost sum, int depth, Cost best_saving);
  void finish(Cost sum, int depth);

  const WalkSetup& setup_;
  const Pass& pass_;
  PassState& state_;
  std::uint64_t step_limit_;
  std::uint64_t steps_ = 0;
  std::uint64_t published_ = 0;  // of tallies.below + tallies.within, added to state_.met
  bool halted_ = false;
  std::array<Cost, kTableSize> savings_{};  // savings_[i] = w - w/2 of the route's edge i (from 0)
};

void Walker::check_in() {
  if (halted_) return;
  bool halt = state_.halt.load(std::memory_order_relaxed);
  if (!halt && pass_.stop_past != kNoLimit) {
    const std::uint64_t met = tallies.below + tallies.within;
    const std::uint64_t fresh = met - published_;
    published_ = met;
    halt = state_.met.fetch_add(fresh, std::memory_order_relaxed) + fresh > pass_.stop_past;
  }
  if (!halt && passed(setup_.deadline)) {
    state_.out_of_time.store(true, std::memory_order_relaxed);
    halt = true;
  }
  if (halt) {
    state_.halt.store(true, std::memory_order_relaxed);
    halted_ = true;
    step_limit_ = 0;  // every level of the walk returns at its next step
  }
}

void Walker::walk(const Prefix& prefix) {
  const RouteGraph& graph = setup_.graph;
  const PrefixState state = state_of(graph, prefix);
  for (std::size_t i = 1; i < prefix.length; ++i) {
    const Weight w = graph.weight[prefix.nodes[i - 1]][prefix.nodes[i]];
    savings_[i - 1] = w - w / 2;
  }
  const int depth = prefix.length - 1;
  if (pass_.cut_above &&
      cheapest_completion(setup_.to_target, prefix.end(), state.sum, state.best_saving) > pass_.window.hi) {
    return;  // cut at a prefix made for a higher cut
  }
  if (prefix.end() == graph.n) {
    finish(state.sum, depth);
  } else {
    extend(prefix.end(), state.visited, state.sum, depth, state.best_saving);
  }
}

// At `node` (not the target, still able to reach it), after `depth` edges
// of weight `sum` whose largest saving is best_saving.
void Walker::extend(int node, NodeSet visited, Cost sum, int depth, Cost best_saving) {
  if (++steps_ > step_limit_) return;
  if (steps_ % kCheckSteps == 0) check_in();
  const RouteGraph& graph = setup_.graph;
  NodeSet next = graph.neighbours[at(node)] & ~visited;
  if (pass_.cut_above) {
    // The ways on whose cheapest completion lies above the window are cut
    // before the flood, which is most of a step's work, reading only the
    // fronts of the node's sorted ways on (WaysOn). So a node walked may be
    // one that cannot reach the target (when the flood was skipped for a
    // single way on): its walk ends within a few steps, as each way on is
    // again cut or flooded.
    // room + best_saving >= 0, as this node passed its parent's cut; room
    // itself is negative when only halving an edge behind keeps it within.
    const Cost room = pass_.window.hi - sum;
    NodeSet admitted = 0;
    const std::size_t count = setup_.ways.count[at(node)];
    const std::uint64_t* const behind = setup_.ways.behind[at(node)].data();
    const std::uint64_t* const ahead = setup_.ways.ahead[at(node)].data();
    const std::uint64_t behind_limit = (static_cast<std::uint64_t>(room + best_saving) << 6) | 63u;
    for (std::size_t i = 0; i < count && behind[i] <= behind_limit; ++i) admitted |= node_bit(static_cast<int>(behind[i] & 63u));
    if (room >= 0) {
      const std::uint64_t ahead_limit = (static_cast<std::uint64_t>(room) << 6) | 63u;
      for (std::size_t i = 0; i < count && ahead[i] <= ahead_limit; ++i) admitted |= node_bit(static_cast<int>(ahead[i] & 63u));
    }
    next &= admitted;
  }
  // Without a cut, some unvisited neighbour leads on to the target through
  // unvisited nodes, since this node could reach it; when there is only
  // one, it is that one.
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
  std::uint64_t below = 0;
  std::uint64_t within = 0;
  if (pass_.tally == Tally::histogram) {
    std::uint64_t* const buckets = tallies.histogram.data();
    for (std::size_t i = 0; i < at(depth); ++i) {
      const Cost offset = top - savings_[i];
      if (static_cast<std::uint64_t>(offset) <= span) {
        ++buckets[static_cast<std::uint64_t>(offset) >> window.shift];
        ++within;
      } else if (offset < 0) {
        ++below;
      }
    }
  } else {
    for (std::size_t i = 0; i < at(depth); ++i) {
      const Cost offset = top - savings_[i];
      if (static_cast<std::uint64_t>(offset) <= span) {
        tallies.kept.push_back(sum - savings_[i]);
        ++within;
      } else if (offset < 0) {
        ++below;
      }
    }
  }
  tallies.below += below;
  tallies.within += within;
}

void add_to(Tallies& total, Tallies& part) {
  total.count += part.count;
  total.steps += part.steps;
  total.below += part.below;
  total.within += part.within;
  for (std::size_t b = 0; b < part.histogram.size(); ++b) total.histogram[b] += part.histogram[b];
  total.kept.insert(total.kept.end(), part.kept.begin(), part.kept.end());
  part = Tallies{};
}

// Each prefix's share of a pass: the priced routes below it, estimated,
// over all of them. Prefixes cut to one depth can differ by orders of
// magnitude, so counting them alike would make the share a poor clock.
std::vector<double> prefix_weights(const WalkSetup& setup) {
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
  void report_until_done(WalkSetup& setup) {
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

PassEnd end_of(const PassState& state) {
  if (state.out_of_time.load()) return PassEnd::out_of_time;
  return state.halt.load() ? PassEnd::stopped : PassEnd::complete;
}

// Every prefix walked by `threads` threads, each taking the next prefix from
// a shared index: the calling thread and threads - 1 helpers, or, when
// progress is reported, `threads` helpers while the calling thread reports.
// A halted walker takes the prefixes left without walking them.
PassResult walk_shared(WalkSetup& setup, const Pass& pass) {
  PassState state;
  std::atomic<std::size_t> next{0};
  PrefixesDone done;
  const bool reporting = setup.progress.active();
  const bool projecting = pass.projected_past != kNoLimit;
  const std::uint64_t fewest_whole = std::max<std::uint64_t>(1, setup.prefixes.size() / kProjectionShare);
  const double prefixes = static_cast<double>(setup.prefixes.size());
  // After a prefix walked whole: the pass halts when its projection is far
  // past the aim and what it met already proves enough.
  auto project = [&state, &pass, fewest_whole, prefixes](std::uint64_t fresh) {
    const std::uint64_t whole = state.whole.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t met_whole = state.met_whole.fetch_add(fresh, std::memory_order_relaxed) + fresh;
    if (whole >= fewest_whole && state.met.load(std::memory_order_relaxed) >= pass.proven_at_least &&
        static_cast<double>(met_whole) * prefixes / static_cast<double>(whole) > static_cast<double>(pass.projected_past)) {
      state.halt.store(true, std::memory_order_relaxed);
    }
  };
  auto work = [&setup, &next, &done, reporting, projecting, &project](Walker& walker) {
    for (;;) {
      const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= setup.prefixes.size()) return;
      if (walker.halted()) {
        ++walker.prefixes_skipped;
      } else {
        const std::uint64_t met_before = walker.tallies.below + walker.tallies.within;
        walker.walk(setup.prefixes[index]);
        if (walker.halted()) {
          ++walker.prefixes_cut_short;
          walker.check_in();
        } else {
          ++walker.prefixes_walked;
          const std::uint64_t fresh = walker.tallies.below + walker.tallies.within - met_before;
          walker.met_in_whole += fresh;
          walker.check_in();
          if (projecting) project(fresh);
        }
      }
      if (reporting) done.add(index);
    }
  };
  std::vector<Walker> walkers;
  walkers.reserve(setup.threads);  // never moved while a helper holds one
  for (unsigned i = 0; i < setup.threads; ++i) walkers.emplace_back(setup, pass, state, kNoLimit);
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

  std::size_t whole = 0;
  std::size_t lost = 0;
  std::uint64_t met_in_whole = 0;
  for (const Walker& walker : walkers) {
    whole += walker.prefixes_walked;
    lost += walker.prefixes_cut_short + walker.prefixes_skipped;
    met_in_whole += walker.met_in_whole;
  }
  // A halt after the last prefix loses nothing.
  PassResult result{lost == 0 ? PassEnd::complete : end_of(state), walkers.front().take_tallies(), 1};
  std::size_t kept = result.tallies.kept.size();
  for (std::size_t i = 1; i < walkers.size(); ++i) kept += walkers[i].tallies.kept.size();
  result.tallies.kept.reserve(kept);
  for (std::size_t i = 1; i < walkers.size(); ++i) {
    Tallies part = walkers[i].take_tallies();
    add_to(result.tallies, part);
  }
  const std::uint64_t met = result.tallies.below + result.tallies.within;
  if (lost != 0 && whole != 0 && met_in_whole != 0 && met != 0) {
    const double estimated_total = static_cast<double>(met_in_whole) * static_cast<double>(setup.prefixes.size()) /
                                   static_cast<double>(whole);
    result.scale = std::max(1.0, estimated_total / static_cast<double>(met));
  }
  return result;
}

// The prefixes of the routes a pass cut at `cut` admits, in a shuffled (but
// fixed) order, so that the prefixes a stopped pass walked are a fair sample.
void cut_into_prefixes(WalkSetup& setup, Cost cut) {
  setup.prefixes = split_routes(setup, kPrefixTarget, cut);
  std::shuffle(setup.prefixes.begin(), setup.prefixes.end(), std::mt19937_64(1));
  setup.prefixes_cut = cut;
  setup.prefix_weights.clear();
}

// run_pass, but for the steps it adds to setup.steps.
PassResult run_one_pass(WalkSetup& setup, const Pass& pass) {
  setup.progress.begin(setup.pass_weight);
  const Cost cut = pass.cut_above ? pass.window.hi : kNoRoute;
  if (setup.prefixes.empty()) {
    const bool limited = setup.threads > 1 || setup.give_up_past_serial_steps;
    PassState state;
    Walker alone(setup, pass, state, limited ? setup.serial_steps : kNoLimit);
    alone.walk(Prefix::root());
    if (!alone.abandoned()) return {end_of(state), alone.take_tallies(), 1};
    setup.steps += alone.take_tallies().steps;  // spent, if thrown away
    if (setup.give_up_past_serial_steps) return {PassEnd::too_long, {}, 1};
    cut_into_prefixes(setup, cut);
  } else if (cut > setup.prefixes_cut) {
    cut_into_prefixes(setup, cut);
  }
  return walk_shared(setup, pass);
}

}  // namespace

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

Prefix Prefix::root() {
  Prefix prefix;
  prefix.nodes[0] = 1;
  prefix.length = 1;
  return prefix;
}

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

Window split_window(Cost lo, Cost hi, int bits) {
  int shift = 0;
  while (((hi - lo) >> shift) >= (Cost{1} << bits)) ++shift;
  return {lo, hi, shift};
}

WalkSetup::WalkSetup(const RouteGraph& route_graph) : graph(route_graph) {
  nodes = route_graph.n < 1 ? 0 : ((NodeSet{1} << route_graph.n) - 1) << 1;
  to_target = target_distances(route_graph);
  ways = ways_on(route_graph, to_target);
}

WaysOn ways_on(const RouteGraph& graph, const TargetDistances& to_target) {
  auto entry = [](Cost key, int node) {
    constexpr Cost kKeyCap = (Cost{1} << 57) - 1;
    return (static_cast<std::uint64_t>(key < kKeyCap ? key : kKeyCap) << 6) | static_cast<std::uint64_t>(node);
  };
  WaysOn ways;
  for (int node = 1; node <= graph.n; ++node) {
    std::size_t count = 0;
    for (NodeSet rest = graph.neighbours[at(node)]; rest != 0; rest &= rest - 1, ++count) {
      const int c = std::countr_zero(rest);
      const Cost w = graph.weight[at(node)][at(c)];
      ways.behind[at(node)][count] = entry(w + to_target.full[at(c)], c);
      ways.ahead[at(node)][count] = entry(std::min(w / 2 + to_target.full[at(c)], w + to_target.halved[at(c)]), c);
    }
    std::sort(ways.behind[at(node)].begin(), ways.behind[at(node)].begin() + static_cast<std::ptrdiff_t>(count));
    std::sort(ways.ahead[at(node)].begin(), ways.ahead[at(node)].begin() + static_cast<std::ptrdiff_t>(count));
    ways.count[at(node)] = static_cast<std::uint8_t>(count);
  }
  return ways;
}

PassResult run_pass(WalkSetup& setup, const Pass& pass) {
  PassResult result = run_one_pass(setup, pass);
  setup.steps += result.tallies.steps;
  ++setup.passes;
  return result;
}

std::optional<BucketAtRank> bucket_at_rank(const std::vector<std::uint64_t>& histogram, std::uint64_t rank) {
  for (std::size_t bucket = 0; bucket < histogram.size(); ++bucket) {
    if (histogram[bucket] >= rank) return BucketAtRank{bucket, rank};
    rank -= histogram[bucket];
  }
  return std::nullopt;
}

std::optional<Cost> narrow_to_rank(WalkSetup& setup, Pass pass, std::vector<std::uint64_t> histogram,
                                   std::uint64_t rank, int bits, std::uint64_t kept_costs) {
  // Invariant: the window holds at least `rank` costs, and the one sought
  // is the rank-th smallest of those.
  pass.cut_above = true;
  pass.stop_past = kNoLimit;
  for (;;) {
    const BucketAtRank found = *bucket_at_rank(histogram, rank);
    rank = found.rank;
    const std::uint64_t held = histogram[found.bucket];
    const Cost lo = pass.window.lo + (static_cast<Cost>(found.bucket) << pass.window.shift);
    const Cost hi = std::min(pass.window.hi, lo + (Cost{1} << pass.window.shift) - 1);
    if (lo == hi) return lo;
    if (held <= kept_costs) {
      pass.tally = Tally::keep;
      pass.window = {lo, hi, 0};
      PassResult result = run_pass(setup, pass);
      if (result.end != PassEnd::complete) return std::nullopt;
      std::vector<Cost>& kept = result.tallies.kept;
      const auto nth = kept.begin() + static_cast<std::ptrdiff_t>(rank - 1);
      std::nth_element(kept.begin(), nth, kept.end());
      return *nth;
    }
    pass.tally = Tally::histogram;
    pass.window = split_window(lo, hi, bits);
    PassResult result = run_pass(setup, pass);
    if (result.end != PassEnd::complete) return std::nullopt;
    histogram = std::move(result.tallies.histogram);
  }
}

}  // namespace priced_routes
