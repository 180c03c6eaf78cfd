#include "subsets/subset_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "kit/cost_merge.h"
#include "kit/memory_budget.h"
#include "kit/packed_lists.h"
#include "kit/threads.h"
#include "model/cost_list.h"
#include "model/route_graph.h"
#include "subsets/subset_layers.h"
#include "model/uint128.h"

namespace priced_routes {

namespace {


// Whether m! < 2^bits (bits at most 128). The count pass holds the routes of
// one state, at most (t-1)!, and adds up those of a layer, at most
// m!/(m-t)! <= m!, in 128 bits.
constexpr bool factorial_fits(int m, int bits) {
  const Uint128 limit = bits == 128 ? ~Uint128{0} : (Uint128{1} << bits) - 1;
  Uint128 product = 1;
  for (int i = 2; i <= m; ++i) {
    if (product > limit / static_cast<unsigned>(i)) return false;
    product *= static_cast<unsigned>(i);
  }
  return true;
}
static_assert(factorial_fits(34, 128) && !factorial_fits(35, 128));
static_assert(factorial_fits(kMaxSubsetInnerNodes, 128));

// The subsets of the inner nodes are layers of subset_layers.h, and every
// payload of a layer, two per state, has an index; the list pass keeps one
// more list start than it has lists.
static_assert(kMaxSubsetInnerNodes <= kMaxLayerElements);
static_assert(most_layer_states(kMaxSubsetInnerNodes) < std::numeric_limits<std::size_t>::max() / 2);

// Every inner node has a bit in a SubsetMask (nodes 2..n-1 of kMaxNode).
static_assert(kMaxNode - 2 <= std::numeric_limits<SubsetMask>::digits);

// No cost a route can have exceeds this either way: 48 edges (nodes 1..49)
// of the largest weight, under 2^37.
constexpr Cost kMostCost = Cost{kMaxNode - 1} * std::numeric_limits<Weight>::max();

// No route, or no bound yet. A quarter of the range: above every cost, and
// far enough from both ends that a cost plus or minus it stays in range, as
// in ListRanking::limit for a node that cannot reach n.
constexpr Cost kUnbounded = std::numeric_limits<Cost>::max() / 4;
static_assert(kMostCost < kUnbounded && kUnbounded <= std::numeric_limits<Cost>::max() - kMostCost);

// The one route at node 1 before it leaves: no edges, cost 0.
constexpr std::array<CostCount, 1> kStartRoute = {{{0, 1}}};

// Completed routes are settled at the end of every layer, and within one once
// their entries reach twice the settled list's plus this.
constexpr std::size_t kUnsettledFloor = 4096;

// The steps of the layers of 1..last nodes, a step being a state (T, u) and
// one node of T: sum over t of C(m, t) t^2. Every pass makes as many; over
// every layer, these are the steps subset_count_steps counts.
constexpr std::uint64_t count_steps(int m, int last) {
  std::uint64_t steps = 0;
  for (int t = 1; t <= last; ++t) steps += layer_states(m, t) * static_cast<std::uint64_t>(t);
  return steps;
}
constexpr std::uint64_t count_steps(int m) { return count_steps(m, m); }

// A pass's share done after its layers of 1..t nodes.
double share_after_layer(int m, int t) {
  return static_cast<double>(count_steps(m, t)) / static_cast<double>(count_steps(m));
}

// The route blocks with their inner nodes renumbered 0..m-1.
struct InnerGraph {
  int m = 0;
  std::array<SubsetMask, kMaxNode> neighbours{};  // inner neighbours of each inner node
  std::array<std::array<Cost, kMaxNode>, kMaxNode> weight{};
  SubsetMask from_start = 0;  // inner nodes joined to node 1
  SubsetMask to_target = 0;   // inner nodes joined to node n
  std::array<Cost, kMaxNode> start_weight{};   // of the edge 1-u, where joined
  std::array<Cost, kMaxNode> target_weight{};  // of the edge u-n, where joined
  std::optional<Cost> direct;  // the weight of the edge 1-n, if there is one
};

// `graph` is cut to its route blocks, so its inner nodes are those with any edge.
InnerGraph inner_graph(const RouteGraph& graph) {
  InnerGraph inner;
  if (graph.n < 2) return inner;
  std::array<int, kTableSize> label{};
  for (int x = 2; x < graph.n; ++x) {
    if (graph.neighbours[at(x)] != 0) label[at(x)] = inner.m++;
  }
  auto weight = [&](int x, int y) -> Cost { return graph.weight[at(x)][at(y)]; };
  if (graph.has_edge(1, graph.n)) inner.direct = weight(1, graph.n);
  for (int x = 2; x < graph.n; ++x) {
    if (graph.neighbours[at(x)] == 0) continue;
    const int u = label[at(x)];
    if (graph.has_edge(1, x)) {
      inner.from_start |= SubsetMask{1} << u;
      inner.start_weight[at(u)] = weight(1, x);
    }
    if (graph.has_edge(x, graph.n)) {
      inner.to_target |= SubsetMask{1} << u;
      inner.target_weight[at(u)] = weight(x, graph.n);
    }
    for (int y = 2; y < graph.n; ++y) {
      if (!graph.has_edge(x, y)) continue;
      inner.neighbours[at(u)] |= SubsetMask{1} << label[at(y)];
      inner.weight[at(u)][at(label[at(y)])] = weight(x, y);
    }
  }
  return inner;
}

// Every cost negated: with w/2 rounding towards zero, (-w)/2 = -(w/2), so
// each priced route's cost is negated too and ranks turn round.
void negate_weights(InnerGraph& graph) {
  for (int u = 0; u < graph.m; ++u) {
    graph.start_weight[at(u)] = -graph.start_weight[at(u)];
    graph.target_weight[at(u)] = -graph.target_weight[at(u)];
    for (int v = 0; v < graph.m; ++v) graph.weight[at(u)][at(v)] = -graph.weight[at(u)][at(v)];
  }
  if (graph.direct) graph.direct = -*graph.direct;
}

// The index of (T, u, h) among a layer's payloads, two per state (state_index):
// h = 1 once the half-price edge is used.
constexpr std::size_t payload_index(std::size_t state, std::size_t h) { return 2 * state + h; }

// `value`, exactly.
WideCount wide(Uint128 value) {
  WideCount high(static_cast<std::uint64_t>(value >> 64));
  high *= std::uint64_t{1} << 32;
  high *= std::uint64_t{1} << 32;
  return high + WideCount(static_cast<std::uint64_t>(value));
}

// The threads a run shares its layers with: the caller and up to most - 1
// helpers, started when a layer first wants them and kept until the run ends,
// so that a run of small layers starts none.
class Team {
 public:
  explicit Team(unsigned most) : most_(std::clamp(most, 1u, kMaxThreads)) {}
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  ~Team() {
    {
      const std::lock_guard lock(mutex_);
      quit_ = true;
    }
    start_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  unsigned most() const { return most_; }

  // Calls work(i) for every i below `threads` (at most most()), each on a
  // thread of its own, the caller's being 0; returns once all have, and
  // throws what any of them threw (no memory, say).
  void run(unsigned threads, const std::function<void(unsigned)>& work) {
    threads = std::min(threads, most_);
    if (threads <= 1) {
      work(0);
      return;
    }
    std::unique_lock lock(mutex_);
    try {
      while (helpers_.size() + 1 < threads) {
        const auto id = static_cast<unsigned>(helpers_.size()) + 1;
        helpers_.emplace_back([this, id, seen = generation_] { serve(id, seen); });
      }
    } catch (const std::system_error&) {
      threads = static_cast<unsigned>(helpers_.size()) + 1;  // the system gives no more threads: fewer share
    }
    work_ = &work;
    active_ = threads;
    pending_ = threads - 1;
    failure_ = nullptr;
    ++generation_;
    lock.unlock();
    start_.notify_all();
    std::exception_ptr mine;
    try {
      work(0);
    } catch (...) {
      mine = std::current_exception();
    }
    lock.lock();
    finished_.wait(lock, [this] { return pending_ == 0; });
    work_ = nullptr;
    if (!mine) mine = failure_;
    if (mine) std::rethrow_exception(mine);
  }

 private:
  void serve(unsigned id, std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
      start_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      if (id >= active_) continue;
      const std::function<void(unsigned)>& work = *work_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        work(id);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure && !failure_) failure_ = failure;
      if (--pending_ == 0) finished_.notify_one();
    }
  }

  const unsigned most_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_;     // a new generation of work, or quit
  std::condition_variable finished_;  // the last helper of a generation is done
  std::uint64_t generation_ = 0;
  unsigned active_ = 0;   // the threads of the current generation
  unsigned pending_ = 0;  // its helpers not done yet
  bool quit_ = false;
  const std::function<void(unsigned)>* work_ = nullptr;
  std::exception_ptr failure_;  // the first a helper threw in this generation
};

// A layer is shared out by blocks of sets, a power of two of them so that the
// block of a rank is a shift, taken in turn by the threads: at most this many
// (2^6), so that taking one and looking at the deadline cost nothing beside
// its steps, and fewer where a layer's sets are few, so that each thread
// gets several blocks to even out their work.
constexpr int kMostBlockShift = 6;
constexpr std::uint64_t kBlocksPerThread = 8;

// How one layer is shared: its threads, and blocks of 2^shift sets.
struct LayerShare {
  unsigned threads = 1;
  int shift = kMostBlockShift;
  std::uint64_t blocks = 0;

  std::uint64_t first_of(std::uint64_t block) const { return block << shift; }
};

// Shares each layer of a pass between the threads of a team by blocks of
// sets, and stops them all once the deadline has passed or a block declines.
class LayerRunner {
 public:
  LayerRunner(Team& team, std::uint64_t steps_per_thread, const Deadline* deadline)
      : team_(team), steps_per_thread_(std::max<std::uint64_t>(steps_per_thread, 1)), deadline_(deadline) {}

  // The share of the layer of t-sets whose steps each weigh `step_weight`
  // counting steps: a thread per steps_per_thread of their weight, at most
  // the team's and one per block.
  LayerShare share(int m, int t, double step_weight) const {
    const std::uint64_t sets = binomial(m, t);
    const double steps = static_cast<double>(layer_states(m, t)) * t * step_weight;
    LayerShare share;
    share.threads = static_cast<unsigned>(
        std::clamp(steps / static_cast<double>(steps_per_thread_), 1.0, static_cast<double>(team_.most())));
    if (share.threads > 1) {
      while (share.shift > 0 && (sets >> share.shift) < kBlocksPerThread * share.threads) --share.shift;
    }
    share.blocks = ((sets - 1) >> share.shift) + 1;
    share.threads = static_cast<unsigned>(std::min<std::uint64_t>(share.threads, share.blocks));
    return share;
  }

  // Calls visit(thread, block, first, end) for every block of the t-sets of
  // ranks first..end-1, on share.threads threads, thread 0 the caller's;
  // false when the deadline passed or a visit returned false.
  template <class Visit>
  bool run(int m, int t, const LayerShare& share, Visit&& visit) {
    const std::uint64_t sets = binomial(m, t);
    std::atomic<std::uint64_t> next_block{0};
    std::atomic<bool> stopped{false};
    team_.run(share.threads, [&](unsigned thread) {
      while (!stopped.load(std::memory_order_relaxed)) {
        const std::uint64_t block = next_block.fetch_add(1, std::memory_order_relaxed);
        if (block >= share.blocks) return;
        const std::uint64_t first = share.first_of(block);
        if (passed(deadline_) || !visit(thread, block, first, std::min(share.first_of(block + 1), sets))) {
          stopped.store(true, std::memory_order_relaxed);
        }
      }
    });
    return !stopped.load();
  }

  // The same, shared as counting steps are.
  template <class Visit>
  bool run(int m, int t, Visit&& visit) {
    return run(m, t, share(m, t, 1), std::forward<Visit>(visit));
  }

  unsigned most_threads() const { return team_.most(); }

 private:
  Team& team_;
  const std::uint64_t steps_per_thread_;
  const Deadline* deadline_;
};

// One thread's share of a sum over a layer, on a cache line of its own.
template <class Value>
struct alignas(64) ThreadShare {
  Value value;
};

// The two live layers of a pass that keeps one value per state or payload:
// the one read and the one being written. Every value of a layer is written
// by the pass, so a layer is not filled first, and the buffer of the layer
// read last is written again where it is large enough (as the layers shrink),
// so that its pages are not faulted in anew.
//
// A layer of a few megabytes or more is aligned to 2 MiB and asked to be
// backed by huge pages (madvise, where transparent huge pages are on
// request), so that the threads writing a fresh layer fault a page per 2 MiB
// rather than per 4 KiB: with small pages, faults took a tenth of a count
// pass, and contended between threads.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct FreeLayer {
  void operator()(void* buffer) const { std::free(buffer); }
};

template <class Value>
using LayerBuffer = std::unique_ptr<Value[], FreeLayer>;

// Room for `size` values (trivial types, written before they are read), or
// a std::bad_alloc.
template <class Value>
LayerBuffer<Value> layer_buffer(std::size_t size) {
  static_assert(std::is_trivially_default_constructible_v<Value> && std::is_trivially_destructible_v<Value>);
  const std::size_t bytes = size * sizeof(Value);
  if (bytes < 2 * kHugePage) {
    void* buffer = std::malloc(std::max<std::size_t>(bytes, 1));
    if (buffer == nullptr) throw std::bad_alloc();
    return LayerBuffer<Value>(static_cast<Value*>(buffer));
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* buffer = std::aligned_alloc(kHugePage, rounded);
  if (buffer == nullptr) throw std::bad_alloc();
  madvise(buffer, rounded, MADV_HUGEPAGE);  // a request: without huge pages the layer works as well
  return LayerBuffer<Value>(static_cast<Value*>(buffer));
}

template <class Value>
struct LayerPair {
  LayerBuffer<Value> read;
  LayerBuffer<Value> next;
  std::size_t read_capacity = 0;
  std::size_t next_capacity = 0;

  // Reads the layer just written, and makes room for `size` values of the
  // next one, if the budget allows it on top of `held()`, the bytes of every
  // pair; 0 for none.
  template <class Held>
  bool advance(std::size_t size, MemoryBudget& budget, const Held& held) {
    std::swap(read, next);
    std::swap(read_capacity, next_capacity);
    if (size != 0 && size <= next_capacity) return true;
    next.reset();
    next_capacity = 0;
    if (size == 0) return true;
    if (!budget.allows(held() + size * sizeof(Value))) return false;
    next = layer_buffer<Value>(size);
    next_capacity = size;
    return true;
  }
  void clear() { *this = LayerPair(); }
  std::size_t bytes() const { return (read_capacity + next_capacity) * sizeof(Value); }
};

static_assert(factorial_fits(kSubsetNarrowCountLayers - 1, 64) && !factorial_fits(kSubsetNarrowCountLayers, 64));

// At most this many classes of nodes have sums of their own in a count layer.
constexpr int kMostCountClasses = 8;

// How the count pass adds up the routes into a state (T, u) from those of
// the states (T \ {u}, v), v joined to u. Each layer keeps, beside the routes
// of each state, those of each set through each class of its nodes; into
// (T, u) come the class sums of T \ {u} for the classes `summed` for u, plus
// the routes of the nodes `plus` (joined to u, in classes not summed), less
// those of the nodes `minus` (in summed classes, not joined to u). Twin
// classes (nodes of one neighbourhood: both sides of a complete bipartite
// network, every node of a complete one) need neither. Where the twin
// classes are too many, one class holds every node, summed for u where u is
// joined to at least half the others. As every state holds fewer than 2^b
// routes in b bits, the sums may wrap round (unsigned) and the difference is
// still exact; not from 64 bits into 128, where a layer adds up plainly.
struct CountPlan {
  int classes = 0;
  std::array<int, kMaxNode> class_of{};
  std::array<std::uint32_t, kMaxNode> summed{};  // a bit per class
  std::array<SubsetMask, kMaxNode> plus{};
  std::array<SubsetMask, kMaxNode> minus{};
};

CountPlan count_plan(const InnerGraph& graph) {
  const int m = graph.m;
  CountPlan plan;
  std::array<SubsetMask, kMaxNode> members{};
  // Twins: the same neighbours (never joined), or the same neighbours and each other.
  for (int u = 0; u < m; ++u) {
    const SubsetMask self = SubsetMask{1} << u;
    int c = 0;
    while (c < plan.classes) {
      const int v = std::countr_zero(members[at(c)]);
      const SubsetMask other = SubsetMask{1} << v;
      if (graph.neighbours[at(u)] == graph.neighbours[at(v)] ||
          (graph.neighbours[at(u)] | self) == (graph.neighbours[at(v)] | other)) {
        break;
      }
      ++c;
    }
    if (c == plan.classes) ++plan.classes;
    if (plan.classes > kMostCountClasses) break;
    members[at(c)] |= self;
    plan.class_of[at(u)] = c;
  }
  if (plan.classes > kMostCountClasses) {
    plan.classes = 1;
    members = {};
    members[0] = m > 0 ? (SubsetMask{1} << m) - 1 : 0;
    plan.class_of = {};
  }
  for (int u = 0; u < m; ++u) {
    const SubsetMask others = ~(SubsetMask{1} << u);
    for (int c = 0; c < plan.classes; ++c) {
      const SubsetMask rest = members[at(c)] & others;
      const SubsetMask joined = rest & graph.neighbours[at(u)];
      if (2 * std::popcount(joined) >= std::popcount(rest) && joined != 0) {
        plan.summed[at(u)] |= 1u << c;
        plan.minus[at(u)] |= rest & ~joined;
      } else {
        plan.plus[at(u)] |= joined;
      }
    }
  }
  return plan;
}

// The plain way with the classes of `plan`: every node joined to u taken
// one by one, the class sums written but not read.
CountPlan plain_count_plan(const InnerGraph& graph, const CountPlan& plan) {
  CountPlan plain = plan;
  for (int u = 0; u < graph.m; ++u) {
    plain.summed[at(u)] = 0;
    plain.plus[at(u)] = graph.neighbours[at(u)];
    plain.minus[at(u)] = 0;
  }
  return plain;
}

// The values of a count layer of t-sets: the routes of each state, at
// state_index(rank(T), t, position of u in T), then the routes of each set
// through each class, at count_sums(m, t) + rank(T) * classes + class.
constexpr std::size_t count_sums(int m, int t) { return layer_states(m, t); }
std::size_t count_layer_size(int m, int t, int classes) {
  return layer_states(m, t) + binomial(m, t) * at(classes);
}

// The routes of each state of the layer of t-sets into `next` from those of
// `read`, and the routes that complete from them added to `completed`;
// false when the runner stopped.
template <class In, class Out>
bool count_layer(const InnerGraph& graph, const CountPlan& plan, int t, const In* read, Out* next,
                 LayerRunner& runner, Uint128& completed) {
  static_assert(std::is_unsigned_v<In> || std::is_same_v<In, Uint128>);
  const int m = graph.m;
  const auto classes = at(plan.classes);
  const In* read_sums = t > 1 ? read + count_sums(m, t - 1) : nullptr;
  Out* const next_sums = next + count_sums(m, t);
  std::vector<ThreadShare<Uint128>> shares(runner.most_threads(), {0});
  // A state costs two steps, one per class sum and one per node it adds one by one (of the
  // t - 1 others, a share as large as of all m - 1), where a step counted for sharing is a node of T.
  double state_steps = 0;
  for (int u = 0; u < m; ++u) {
    const int ones = std::popcount(plan.plus[at(u)]) + std::popcount(plan.minus[at(u)]);
    state_steps += 2 + std::popcount(plan.summed[at(u)]) + (m > 1 ? ones * (t - 1.0) / (m - 1) : 0);
  }
  const LayerShare share = runner.share(m, t, state_steps / (m * static_cast<double>(t)));
  const bool finished = runner.run(m, t, share, [&](unsigned thread, std::uint64_t, std::uint64_t first, std::uint64_t end) {
    Uint128 done = 0;
    std::array<int, kMaxLayerElements> position{};  // of each node of T in T
    for_each_subset(m, t, first, end, [&](const LayerSubset& set) {
      for (int i = 0; i < t; ++i) position[at(set.elements[at(i)])] = i;
      std::array<Out, kMostCountClasses> class_routes{};
      for (int j = 0; j < t; ++j) {
        const int u = set.elements[at(j)];
        Out routes = t == 1 && holds(graph.from_start, u) ? 1 : 0;  // by the edge 1-u
        if (t > 1) {
          const std::uint64_t smaller = set.without_rank[at(j)];
          const In* ways = read + state_index(smaller, t - 1, 0);  // the states of T \ {u}
          auto routes_of = [&](int v) { return ways[at(position[at(v)] - (v > u ? 1 : 0))]; };
          const In* sums = read_sums + smaller * classes;
          for (std::uint32_t summed = plan.summed[at(u)]; summed != 0; summed &= summed - 1) {
            routes += sums[std::countr_zero(summed)];
          }
          const SubsetMask rest = set.mask & ~(SubsetMask{1} << u);
          for (SubsetMask plus = rest & plan.plus[at(u)]; plus != 0; plus &= plus - 1) {
            routes += routes_of(std::countr_zero(plus));
          }
          for (SubsetMask minus = rest & plan.minus[at(u)]; minus != 0; minus &= minus - 1) {
            routes -= routes_of(std::countr_zero(minus));
          }
        }
        next[state_index(set.rank, t, j)] = routes;
        class_routes[at(plan.class_of[at(u)])] += routes;
        if (holds(graph.to_target, u)) done += routes;
      }
      std::copy_n(class_routes.begin(), classes, next_sums + set.rank * classes);
      return true;
    });
    shares[thread].value += done;
    return true;
  });
  for (const ThreadShare<Uint128>& part : shares) completed += part.value;
  return finished;
}

// The number of priced routes (routes through t inner nodes have t+1
// edges), or none when two layers outgrow the budget or the runner stops.
std::optional<WideCount> count_priced_routes(const InnerGraph& graph, int narrow_layers, MemoryBudget& budget,
                                             LayerRunner& runner, const PhaseProgress& progress) {
  const int m = graph.m;
  WideCount total(graph.direct ? 1 : 0);
  // The routes from 1 through exactly T, ending at u, at state_index(rank(T), t, position of u in T):
  // in 64 bits up to narrow_layers, in 128 after.
  LayerPair<std::uint64_t> narrow;
  LayerPair<Uint128> wide_layers;
  auto held = [&] { return narrow.bytes() + wide_layers.bytes(); };
  const CountPlan plan = count_plan(graph);
  const CountPlan plain = plain_count_plan(graph, plan);
  for (int t = 1; t <= m; ++t) {
    Uint128 completed = 0;
    bool finished = false;
    if (t <= narrow_layers) {
      finished = narrow.advance(count_layer_size(m, t, plan.classes), budget, held) &&
                 count_layer(graph, plan, t, narrow.read.get(), narrow.next.get(), runner, completed);
    } else if (t == narrow_layers + 1) {
      finished = narrow.advance(0, budget, held) && wide_layers.advance(count_layer_size(m, t, plan.classes), budget, held) &&
                 count_layer(graph, plain, t, narrow.read.get(), wide_layers.next.get(), runner, completed);
    } else {
      narrow.clear();
      finished = wide_layers.advance(count_layer_size(m, t, plan.classes), budget, held) &&
                 count_layer(graph, plan, t, wide_layers.read.get(), wide_layers.next.get(), runner, completed);
    }
    if (!finished) return std::nullopt;
    WideCount priced = wide(completed);
    priced *= static_cast<std::uint64_t>(t + 1);
    total += priced;
    progress.advance(share_after_layer(m, t));
  }
  return total;
}

// Lower bounds on the completions to n from each inner node, ignoring which
// nodes were visited: rest[u][0] still has to use a half-price edge,
// rest[u][1] not. After m+1 Bellman-Ford rounds rest[u] is at most the
// cheapest walk of up to m+2 edges, and so at most every simple completion
// (of at most m edges), even when the weights are negated.
std::array<std::array<Cost, 2>, kMaxNode> cheapest_completions(const InnerGraph& graph) {
  std::array<std::array<Cost, 2>, kMaxNode> rest{};
  for (auto& pair : rest) pair = {kUnbounded, kUnbounded};
  for (int u = 0; u < graph.m; ++u) {
    if (!holds(graph.to_target, u)) continue;
    rest[at(u)] = {graph.target_weight[at(u)] / 2, graph.target_weight[at(u)]};
  }
  for (int round = 0; round <= graph.m; ++round) {
    for (int u = 0; u < graph.m; ++u) {
      for (SubsetMask next = graph.neighbours[at(u)]; next != 0; next &= next - 1) {
        const int v = std::countr_zero(next);
        const Cost w = graph.weight[at(u)][at(v)];
        if (rest[at(v)][1] < kUnbounded) {
          rest[at(u)][1] = std::min(rest[at(u)][1], rest[at(v)][1] + w);
          rest[at(u)][0] = std::min(rest[at(u)][0], rest[at(v)][1] + w / 2);
        }
        if (rest[at(v)][0] < kUnbounded) rest[at(u)][0] = std::min(rest[at(u)][0], rest[at(v)][0] + w);
      }
    }
  }
  return rest;
}

// Lowers `best` to `cost` if that is lower.
void lower_to(std::atomic<Cost>& best, Cost cost) {
  Cost seen = best.load(std::memory_order_relaxed);
  while (cost < seen && !best.compare_exchange_weak(seen, cost, std::memory_order_relaxed)) {
  }
}

// The cheapest priced route, by the same walk with one cost per (T, u, h), or
// none when two layers outgrow the budget or the runner stops. A partial
// route whose cheapest completion (cheapest_completions) costs no less than
// the cheapest complete route found so far is dropped, and once a layer
// keeps none, the layers after could only grow from it: the pass ends.
// Layout: cheapest[payload_index(state_index(rank(T), t, position of u), h)],
// kUnbounded when no route (or none kept).
std::optional<Cost> cheapest_priced_route(const InnerGraph& graph, MemoryBudget& budget, LayerRunner& runner,
                                          const PhaseProgress& progress) {
  const int m = graph.m;
  const std::array<std::array<Cost, 2>, kMaxNode> rest = cheapest_completions(graph);
  std::atomic<Cost> best = graph.direct ? *graph.direct / 2 : kUnbounded;
  LayerPair<Cost> cheapest;
  for (int t = 1; t <= m; ++t) {
    if (!cheapest.advance(2 * layer_states(m, t), budget, [&] { return cheapest.bytes(); })) return std::nullopt;
    const Cost* read = cheapest.read.get();
    Cost* next = cheapest.next.get();
    std::atomic<bool> kept = false;
    const bool finished = runner.run(m, t, [&](unsigned, std::uint64_t, std::uint64_t first, std::uint64_t end) {
      bool any = false;
      for_each_state(m, t, first, end, [&](const LayerState& state) {
        const int u = state.node;
        Cost full = kUnbounded;
        Cost half = kUnbounded;
        if (t == 1 && holds(graph.from_start, u)) {  // by the edge 1-u
          full = graph.start_weight[at(u)];
          half = full / 2;
        }
        state.for_each_way_in(graph.neighbours[at(u)], [&](int v, std::size_t from) {
          const Cost* ways = read + payload_index(from, 0);
          const Cost w = graph.weight[at(v)][at(u)];
          if (ways[0] < kUnbounded) {
            full = std::min(full, ways[0] + w);
            half = std::min(half, ways[0] + w / 2);
          }
          if (ways[1] < kUnbounded) half = std::min(half, ways[1] + w);
        });
        const Cost bound = best.load(std::memory_order_relaxed);
        if (full < kUnbounded && full + rest[at(u)][0] >= bound) full = kUnbounded;
        if (half < kUnbounded && half + rest[at(u)][1] >= bound) half = kUnbounded;
        next[payload_index(state.index, 0)] = full;
        next[payload_index(state.index, 1)] = half;
        any = any || full < kUnbounded || half < kUnbounded;
        if (holds(graph.to_target, u)) {
          const Cost w = graph.target_weight[at(u)];
          if (half < kUnbounded) lower_to(best, half + w);
          if (full < kUnbounded) lower_to(best, full + w / 2);
        }
        return true;
      });
      if (any) kept.store(true, std::memory_order_relaxed);
      return true;
    });
    if (!finished) return std::nullopt;
    progress.advance(share_after_layer(m, kept.load() ? t : m));
    if (!kept.load()) break;
  }
  return best.load();
}

// The budget of a pass shared by its threads. Each thread holds a grant, the
// bytes it may hold without asking again; about to grow past it, it asks
// under a lock for a grant as large as it then needs. So every growth is
// asked of the one MemoryBudget before it happens, and no state takes the lock.
class SharedBudget {
 public:
  explicit SharedBudget(MemoryBudget& budget) : budget_(budget) {}

  // All grants together.
  std::size_t granted() {
    const std::lock_guard lock(mutex_);
    return granted_;
  }

  // Whether a grant of `from` bytes may become one of `to`; if so it does.
  bool regrant(std::size_t from, std::size_t to) {
    const std::lock_guard lock(mutex_);
    const std::size_t total = granted_ - from + to;
    if (!budget_.allows(total)) return false;
    granted_ = total;
    return true;
  }

 private:
  MemoryBudget& budget_;
  std::mutex mutex_;
  std::size_t granted_ = 0;  // all grants together
};

class Grant {
 public:
  explicit Grant(SharedBudget& shared) : shared_(shared) {}

  std::size_t bytes() const { return bytes_; }

  // Makes the grant `bytes`, if the budget allows.
  bool cover(std::size_t bytes) {
    if (bytes == bytes_) return true;
    if (!shared_.regrant(bytes_, bytes)) return false;
    bytes_ = bytes;
    return true;
  }

  // Runs grow(MemoryBudget&), growth that asks the budget it is given
  // before each step (as reserve_within), within the grant, widened to what
  // a step asks for when that is more; then narrows the grant to held(),
  // what is held after it. False when the shared budget refuses.
  template <class Grow, class Held>
  bool grow(const Grow& grow, const Held& held) {
    for (bool widened = false;; widened = true) {
      MemoryBudget within(bytes_);
      if (grow(within)) return !widened || cover(held());
      if (within.peak() <= bytes_ || !cover(within.peak())) return false;
    }
  }

 private:
  SharedBudget& shared_;
  std::size_t bytes_ = 0;
};

// The lists of one layer, written block by block by the threads: the lists of
// a block lie end to end, in index order, in the PackedLists of the thread
// that built it, from the list its entry in the table of blocks names.
class LayerLists {
 public:
  // `share.threads` empty parts and a table of its blocks.
  explicit LayerLists(const LayerShare& share) : shift_(share.shift), parts_(share.threads), blocks_(share.blocks) {}
  LayerLists() = default;

  // The same, the parts being those of `done` emptied, their room kept, so
  // that a layer's lists are not written into freshly faulted pages again.
  LayerLists(const LayerShare& share, LayerLists&& done) : shift_(share.shift), parts_(std::move(done.parts_)) {
    parts_.resize(share.threads);
    for (PackedLists& part : parts_) part.clear();
    blocks_.assign(share.blocks, {});
  }

  // Gives up the room of part `thread`.
  void drop_room(unsigned thread) { parts_[thread] = PackedLists(); }

  // The bytes of the parts and the table of `share`, before the parts grow.
  static std::size_t bytes_of(const LayerShare& share) {
    return share.threads * (sizeof(PackedLists) + PackedLists().bytes()) + share.blocks * sizeof(Block);
  }

  // The list of (T, p_position, h) where T is the t-set of rank `rank`.
  std::span<const CostCount> list(std::uint64_t rank, int t, std::size_t position, std::size_t h) const {
    const Block& block = blocks_[rank >> shift_];
    const std::uint64_t in_block = rank & ((std::uint64_t{1} << shift_) - 1);
    return (*block.lists)[block.first + payload_index(state_index(in_block, t, 0) + position, h)];
  }

  PackedLists& part(unsigned thread) { return parts_[thread]; }

  // Block `block` is built by `thread`, from its part's next list on.
  void begin_block(std::uint64_t block, unsigned thread) {
    blocks_[block] = {&parts_[thread], parts_[thread].size()};
  }

  // The table's bytes, and those of the table and the parts.
  std::size_t table_bytes() const { return blocks_.capacity() * sizeof(Block); }
  std::size_t bytes() const {
    std::size_t bytes = table_bytes();
    for (const PackedLists& part : parts_) bytes += sizeof(PackedLists) + part.bytes();
    return bytes;
  }

 private:
  struct Block {
    const PackedLists* lists = nullptr;
    std::size_t first = 0;
  };
  int shift_ = 0;                   // a block holds 2^shift_ sets
  std::vector<PackedLists> parts_;  // never resized once made, so that the blocks may point into it
  std::vector<Block> blocks_;
};

// What each thread of the list pass builds with: its gathers, the lists of
// the state being built, and the routes it completed and has not settled.
struct ListWorker {
  explicit ListWorker(SharedBudget& shared) : grant(shared) {}

  // Everything it holds, its part of the layer written included.
  std::size_t bytes() const {
    return (part != nullptr ? part->bytes() : 0) + completed.bytes() + merger.bytes() +
           settling.capacity() * sizeof(CostCount) + (full_ways.capacity() + half_ways.capacity()) * sizeof(ShiftedList);
  }

  Grant grant;
  PackedLists* part = nullptr;  // its part of the layer written
  Cost bound = kUnbounded;      // the pass's bound when it last looked
  CostGather completed;         // the complete costs it has not settled
  CostList settling;            // those being settled, merged
  // The ways into the state being built, before its half-price edge (h = 0)
  // and after it (h = 1): lists of the layer read, which stays put while
  // they are merged straight into the part.
  std::vector<ShiftedList> full_ways;
  std::vector<ShiftedList> half_ways;
  CostMerger merger;
};

// The `rank`-th smallest priced cost by cost lists capped at `rank`, or none
// when what the pass holds outgrows the budget or the runner stops. One list
// per (T, u, h), as in cheapest_priced_route.
class ListRanking {
 public:
  ListRanking(const InnerGraph& graph, std::uint64_t rank, MemoryBudget& budget, std::size_t budget_limit,
              LayerRunner& runner, const PhaseProgress& progress)
      : graph_(graph),
        cap_(rank),
        budget_limit_(budget_limit),
        shared_(budget),
        runner_(runner),
        progress_(progress),
        rest_(cheapest_completions(graph)),
        grant_(shared_) {
    // A rank of the input, so that a merge's counts add up to less than 2^63
    // (cost_merge.h): the ways into a state are at most 3m lists.
    assert(rank >= 2 && rank <= std::numeric_limits<std::int32_t>::max());
    if (graph.direct) done_.push_back({*graph.direct / 2, 1});
    gather_.reset(kUnbounded);
    for (unsigned i = 0; i < runner.most_threads(); ++i) {
      workers_.push_back(std::make_unique<ListWorker>(shared_));
      workers_.back()->completed.reset(kUnbounded);
    }
  }

  std::optional<Cost> run() {
    const int m = graph_.m;
    for (int t = 1; t <= m; ++t) {
      const LayerShare share = begin_layer(t);
      if (share.blocks == 0) return std::nullopt;
      const bool finished =
          runner_.run(m, t, share, [&](unsigned thread, std::uint64_t block, std::uint64_t first, std::uint64_t end) {
            ListWorker& worker = *workers_[thread];
            next_.begin_block(block, thread);
            return for_each_state(m, t, first, end, [&](const LayerState& state) { return extend(worker, state, t); });
          });
      if (!finished || !end_layer()) return std::nullopt;
      // No partial route left that could complete below the bound: nor in
      // the layers after, which grow only from this one.
      const bool emptied = written_entries() == 0;
      progress_.advance(share_after_layer(m, emptied ? m : t));
      if (emptied) break;
    }
    return cost_at_rank(done_, static_cast<std::int64_t>(cap_));
  }

 private:
  // What the pass holds besides the threads' own: the layer read, the
  // table of the one written, the settled list and its gather.
  std::size_t bytes_held() const {
    return read_.bytes() + next_.table_bytes() + done_.capacity() * sizeof(CostCount) + gather_.bytes();
  }

  // The entries of the layer written.
  std::size_t written_entries() const {
    std::size_t entries = 0;
    for (const std::unique_ptr<ListWorker>& worker : workers_) {
      if (worker->part != nullptr) entries += worker->part->entries();
    }
    return entries;
  }

  // The layer written becomes the one read, and the next one is begun: its
  // share, or no blocks when the budget refuses it. A step of this pass
  // gathers three lists, each as long as those of the layer read are on
  // average, where a counting step adds one number.
  LayerShare begin_layer(int t) {
    const int m = graph_.m;
    LayerLists done = std::exchange(read_, std::exchange(next_, LayerLists()));
    const std::size_t read_entries = written_entries();
    for (const std::unique_ptr<ListWorker>& worker : workers_) worker->part = nullptr;
    const double lists = 2 * static_cast<double>(t > 1 ? layer_states(m, t - 1) : 1);
    const LayerShare share = runner_.share(m, t, 1 + 3 * static_cast<double>(read_entries) / lists);
    // What the workers held of the layer now read is the calling thread's now, and so is the
    // room of the layer read before it, until each part is a worker's again.
    for (const std::unique_ptr<ListWorker>& worker : workers_) {
      if (!worker->grant.cover(worker->bytes())) return {};
    }
    // The room is kept only while the pass holds less than half its budget with it, so that it
    // never makes the pass decline.
    if (2 * (shared_.granted() + done.bytes()) > budget_limit_) done = LayerLists();
    if (!grant_.cover(bytes_held() + done.bytes() + LayerLists::bytes_of(share))) return {};
    next_ = LayerLists(share, std::move(done));
    if (!grant_.cover(bytes_held())) return {};
    for (unsigned i = 0; i < share.threads; ++i) {
      ListWorker& worker = *workers_[i];
      worker.part = &next_.part(i);
      if (worker.grant.cover(worker.bytes())) continue;
      next_.drop_room(i);  // the budget is tight: no room kept
      if (!worker.grant.cover(worker.bytes())) return {};
    }
    return share;
  }

  // Settles every thread's completed routes.
  bool end_layer() {
    for (const std::unique_ptr<ListWorker>& worker : workers_) {
      if (!settle(*worker)) return false;
    }
    return grant_.cover(bytes_held());
  }

  // The highest cost at (u, h) that can still complete below `bound`: once
  // cap_ routes cost at most it, one more at it changes no rank.
  Cost limit(Cost bound, int u, int h) const {
    if (bound == kUnbounded) return kUnbounded;
    return bound - 1 - rest_[at(u)][at(h)];
  }

  // Builds the lists of (T, u, 0) and (T, u, 1) of the layer of t-sets from
  // those of (T \ {u}, v, h), or from node 1.
  // The entries a merge of `entries` can write: no more, and no more than
  // cap_, as each holds a route at least.
  std::size_t room_for(std::size_t entries) const { return static_cast<std::size_t>(std::min<std::uint64_t>(entries, cap_)); }

  // The lists are merged from the layer read straight into the worker's
  // part of the layer written, with room for what the merges can write.
  bool extend(ListWorker& worker, const LayerState& state, int t) {
    const int u = state.node;
    worker.full_ways.clear();
    worker.half_ways.clear();
    std::size_t full_entries = 0;
    std::size_t half_entries = 0;
    if (t == 1 && holds(graph_.from_start, u)) {  // by the edge 1-u, from the route of cost 0 at node 1
      const Cost w = graph_.start_weight[at(u)];
      worker.full_ways.push_back({kStartRoute, w});
      worker.half_ways.push_back({kStartRoute, w / 2});
      full_entries = half_entries = 1;
    }
    const std::uint64_t smaller = state.set.without_rank[at(state.position)];
    state.for_each_way_in(graph_.neighbours[at(u)], [&](int v, std::size_t from) {
      const std::size_t position = from - state.smaller_base;
      const std::span<const CostCount> full = read_.list(smaller, t - 1, position, 0);
      const std::span<const CostCount> half = read_.list(smaller, t - 1, position, 1);
      const Cost w = graph_.weight[at(v)][at(u)];
      if (!full.empty()) {
        worker.full_ways.push_back({full, w});
        worker.half_ways.push_back({full, w / 2});
        full_entries += full.size();
        half_entries += full.size();
      }
      if (!half.empty()) {
        worker.half_ways.push_back({half, w});
        half_entries += half.size();
      }
    });
    // The ways and the merger's working space grow without asking, so what they hold is
    // checked here, once it is known; then the room for the lists is asked for.
    if (worker.bytes() > worker.grant.bytes() && !worker.grant.cover(worker.bytes())) return false;
    const bool room = worker.grant.grow(
        [&](MemoryBudget& budget) {
          return worker.part->reserve(2, room_for(full_entries) + room_for(half_entries), budget,
                                      [&] { return worker.bytes(); });
        },
        [&] { return worker.bytes(); });
    if (!room) return false;
    worker.bound = bound_.load(std::memory_order_relaxed);
    PackedLists& part = *worker.part;
    const std::size_t full_list = part.size();
    part.close(full_entries == 0 ? 0 : worker.merger.merge(worker.full_ways, cap_, limit(worker.bound, u, 0), part.end()));
    part.close(half_entries == 0 ? 0 : worker.merger.merge(worker.half_ways, cap_, limit(worker.bound, u, 1), part.end()));
    if (!holds(graph_.to_target, u) || part.entries() == 0) return true;
    // Routes completed by the edge u-n.
    const Cost w = graph_.target_weight[at(u)];
    const std::span<const CostCount> full = part[full_list];
    const std::span<const CostCount> half = part[full_list + 1];
    if (full.empty() && half.empty()) return true;
    worker.completed.add(half, w);
    worker.completed.add(full, w / 2);
    if (worker.completed.size() >= 2 * done_entries_.load(std::memory_order_relaxed) + kUnsettledFloor) {
      return settle(worker);
    }
    return true;
  }

  // Merges the worker's completed routes into done_, and tightens the bound
  // every thread prunes by; false when the budget refuses what it then holds.
  bool settle(ListWorker& worker) {
    if (worker.completed.size() == 0) return true;
    // The merges' counts add up to less than 2^63: each list holds at most cap_ routes, and there
    // are no more lists than entries.
    assert(cap_ < (std::uint64_t{1} << 63) / worker.completed.size());
    worker.completed.finish(cap_, worker.settling);
    const std::lock_guard lock(settle_mutex_);
    gather_.add(done_, 0);
    gather_.add(worker.settling, 0);
    gather_.finish(cap_, done_);
    done_entries_.store(done_.size(), std::memory_order_relaxed);
    if (total_count(done_) == cap_) bound_.store(done_.back().cost, std::memory_order_relaxed);
    worker.bound = bound_.load(std::memory_order_relaxed);
    worker.completed.reset(worker.bound);
    return grant_.cover(bytes_held());
  }

  const InnerGraph& graph_;
  const std::uint64_t cap_;  // the rank sought: no list holds more routes
  const std::size_t budget_limit_;  // the bytes `budget` allows
  SharedBudget shared_;      // for everything the pass holds, each thread's grants and grant_
  LayerRunner& runner_;
  const PhaseProgress& progress_;
  const std::array<std::array<Cost, 2>, kMaxNode> rest_;
  std::mutex settle_mutex_;  // held while a thread settles: for grant_, done_ and gather_
  Grant grant_;              // what the pass holds besides the threads' own (bytes_held)
  std::atomic<Cost> bound_ = kUnbounded;  // the cap_-th smallest complete cost so far, once cap_ are settled
  CostList done_;                         // the smallest complete costs settled so far
  std::atomic<std::size_t> done_entries_ = 0;  // done_.size(), for the threads to read while others settle
  CostGather gather_;                     // the completed costs of a thread, merged into done_ with done_
  LayerLists read_;          // the layer read, list payload_index(state, h) for each (T, u, h)
  LayerLists next_;          // the layer written, likewise
  std::vector<std::unique_ptr<ListWorker>> workers_;  // one per thread that may share a layer
};

// What a pass holds at least, whatever the weights: the most of two
// adjacent layers, bytes(t) being those of the layer of t-sets.
template <class Bytes>
double most_of_two_layers(int m, const Bytes& bytes) {
  double most = 0;
  for (int t = 1; t <= m; ++t) most = std::max(most, bytes(t) + (t > 1 ? bytes(t - 1) : 0.0));
  return most;
}

// The count pass: routes and class sums.
double count_pass_bytes(int m, int classes) {
  return most_of_two_layers(m, [&](int t) {
    const double value = t > kSubsetNarrowCountLayers ? sizeof(Uint128) : sizeof(std::uint64_t);
    return value * static_cast<double>(count_layer_size(m, t, classes));
  });
}

// The cheapest pass: two costs a state.
double cheapest_pass_bytes(int m) {
  return most_of_two_layers(m, [&](int t) { return 2.0 * sizeof(Cost) * static_cast<double>(layer_states(m, t)); });
}

// The list pass, before any entry: where each list begins.
double list_pass_bytes(int m) {
  return most_of_two_layers(m, [&](int t) { return 2.0 * sizeof(std::size_t) * static_cast<double>(layer_states(m, t)); });
}

// Whether `bytes` fit the budget (which records them): a pass that cannot
// fit is declined before it starts.
bool fits(double bytes, MemoryBudget& budget) {
  return bytes < static_cast<double>(std::numeric_limits<std::size_t>::max()) &&
         budget.allows(static_cast<std::size_t>(bytes));
}

// The most inner nodes the options allow for rank k.
int inner_node_limit(std::int32_t k, const SubsetOptions& options) {
  return std::min(k < 1 ? options.max_counted_inner_nodes : options.max_inner_nodes, kMaxSubsetInnerNodes);
}

// The answer, or none past the options' limits; `budget` sees everything
// the passes hold, one pass after another.
std::optional<Answer> answer_within(const PreparedNetwork& network, std::int32_t k, const SubsetOptions& options,
                                    MemoryBudget& budget) {
  InnerGraph graph = inner_graph(network.graph());
  const int m = graph.m;
  if (m > inner_node_limit(k, options)) return std::nullopt;
  if (!fits(count_pass_bytes(m, count_plan(graph).classes), budget)) return std::nullopt;
  Team team(subset_threads(options.threads));
  LayerRunner runner(team, options.steps_per_thread, options.deadline);
  PhaseProgress progress(options.progress);
  const double count_share = k < 1 ? 1 : k == 1 ? 0.5 : 0.1;
  progress.begin(count_share);
  const std::optional<WideCount> count = count_priced_routes(
      graph, std::clamp(options.narrow_count_layers, 1, kSubsetNarrowCountLayers), budget, runner, progress);
  if (!count) return std::nullopt;
  Answer answer{*count, std::nullopt};
  if (k < 1 || answer.count < WideCount(static_cast<std::uint64_t>(k))) return answer;
  progress.begin(1 - count_share);

  // Ranks past the middle are counted from the top, on negated weights (the
  // count is then below 2k, so it fits one word).
  auto rank = static_cast<std::uint64_t>(k);
  const bool from_top = answer.count < WideCount(2 * rank - 1);
  if (from_top) {
    rank = answer.count.low_word() - rank + 1;
    negate_weights(graph);
  }
  if (!fits(rank == 1 ? cheapest_pass_bytes(m) : list_pass_bytes(m), budget)) return std::nullopt;
  const std::optional<Cost> cost = rank == 1 ? cheapest_priced_route(graph, budget, runner, progress)
                                             : ListRanking(graph, rank, budget, options.memory_budget, runner, progress).run();
  if (!cost) return std::nullopt;
  answer.kth = from_top ? -*cost : *cost;
  return answer;
}

static_assert([] {
  for (int m = 2; m <= kMaxSubsetInnerNodes; ++m) {
    if (count_steps(m) != static_cast<std::uint64_t>(m * (m + 1)) << (m - 2)) return false;
  }
  return count_steps(18) / 1'000'000 == 22;  // as the header says
}());

}  // namespace

double subset_count_steps(int inner_nodes) {
  if (inner_nodes == 0) return 0;
  return std::ldexp(static_cast<double>(inner_nodes) * (inner_nodes + 1), inner_nodes - 2);
}

unsigned subset_threads(unsigned threads) {
  return threads_to_use(threads);
}

Estimate subset_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                         std::optional<WideCount> count, const SubsetOptions& options) {
  const InnerGraph graph = inner_graph(network.graph());
  const int m = graph.m;
  if (m > inner_node_limit(k, options)) return kCannot;
  const double speedup = 1 + (subset_threads(threads) - 1) * kSubsetThreadEfficiency;
  // The count pass: a state (T, u) costs two steps and one per class sum it
  // adds, and a node it adds or takes away one by one costs one; over every
  // set holding u, 2^(m-2) (2 (1 + sums) + ones) steps.
  const CountPlan plan = count_plan(graph);
  double units = 0;
  for (int u = 0; u < m; ++u) {
    const int ones = std::popcount(plan.plus[at(u)]) + std::popcount(plan.minus[at(u)]);
    units += 2.0 * (1 + std::popcount(plan.summed[at(u)])) + ones;
  }
  units = std::ldexp(units, m - 2);
  Estimate estimate;
  estimate.seconds = units / (kSubsetCountStepsPerSecond1 * speedup);
  estimate.bytes = count_pass_bytes(m, plan.classes);
  auto within_budget = [&](const Estimate& e) { return e.bytes <= static_cast<double>(options.memory_budget) ? e : kCannot; };
  if (k < 1) return within_budget(estimate);

  // The rank the second pass seeks: from the top past the middle, when the count tells.
  double rank = k;
  if (count) {
    if (*count < WideCount(static_cast<std::uint64_t>(k))) return within_budget(estimate);
    if (*count < WideCount(2 * static_cast<std::uint64_t>(k) - 1)) {
      rank = static_cast<double>(count->low_word()) - k + 1;
    }
  }
  const double steps = subset_count_steps(m);
  estimate.sure = false;
  if (rank <= 1) {
    estimate.seconds += steps / (kSubsetCheapestStepsPerSecond1 * speedup);
    estimate.bytes = std::max(estimate.bytes, cheapest_pass_bytes(m));
    return within_budget(estimate);
  }
  // A list holds at most `rank` routes and no more costs than a route of m+1 edges can span.
  Cost lightest = std::numeric_limits<Cost>::max();
  Cost heaviest = 0;
  for (int u = 0; u < m; ++u) {
    for (SubsetMask next = graph.neighbours[at(u)]; next != 0; next &= next - 1) {
      const Cost w = graph.weight[at(u)][at(std::countr_zero(next))];
      lightest = std::min(lightest, w);
      heaviest = std::max(heaviest, w);
    }
  }
  const double spread = heaviest >= lightest ? static_cast<double>(heaviest - lightest) * (m + 1) + 1 : 1;
  const double entries = static_cast<double>(m) * m * std::min(rank, spread);
  estimate.seconds += (steps / kSubsetListStepsPerSecond1 + entries / kSubsetListEntriesPerSecond1) / speedup;
  // Each entry gathered about three times over (the layer read, the one written, the gathers).
  estimate.bytes = std::max(estimate.bytes, list_pass_bytes(m) + 3 * entries * sizeof(CostCount));
  return estimate;
}

std::optional<Answer> subset_answer(const PreparedNetwork& network, std::int32_t k, const SubsetOptions& options) {
  MemoryBudget budget(options.memory_budget);
  std::optional<Answer> answer = answer_within(network, k, options, budget);
  if (options.stats != nullptr) options.stats->peak_bytes = budget.peak();
  if (answer) PhaseProgress(options.progress).done();
  return answer;
}

}  // namespace priced_routes
