#include "subset_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "cost_merge.h"
#include "cost_list.h"
#include "memory_budget.h"
#include "packed_lists.h"
#include "route_graph.h"
#include "subset_layers.h"

namespace priced_routes {

namespace {

__extension__ typedef unsigned __int128 Uint128;

// Whether m! < 2^128. The count pass holds the routes of one state, at most
// (t-1)!, and adds up those of a layer, at most m!/(m-t)! <= m!, in 128 bits.
constexpr bool factorial_fits_128_bits(int m) {
  Uint128 product = 1;
  for (int i = 2; i <= m; ++i) {
    if (product > ~Uint128{0} / static_cast<unsigned>(i)) return false;
    product *= static_cast<unsigned>(i);
  }
  return true;
}
static_assert(factorial_fits_128_bits(34) && !factorial_fits_128_bits(35));
static_assert(factorial_fits_128_bits(kMaxSubsetInnerNodes));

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

// The two live layers of a pass that keeps one value per state or payload:
// the one read and the one being written.
template <class Value>
struct LayerPair {
  std::vector<Value> read;
  std::vector<Value> next;

  // Reads the layer just written, and makes the next one `size` copies of
  // `fill`, if the budget allows it on top of both.
  bool advance(std::size_t size, Value fill, MemoryBudget& budget) {
    read = std::exchange(next, {});
    if (!reserve_within(next, size, budget, [this] { return bytes(); })) return false;
    next.assign(size, fill);
    return true;
  }
  std::size_t bytes() const { return (read.capacity() + next.capacity()) * sizeof(Value); }
};

// The number of priced routes (routes through t inner nodes have t+1
// edges), or none when two layers outgrow the budget.
std::optional<WideCount> count_priced_routes(const InnerGraph& graph, MemoryBudget& budget,
                                             const PhaseProgress& progress) {
  const int m = graph.m;
  WideCount total(graph.direct ? 1 : 0);
  auto add_layer = [&total](Uint128 routes, int edges) {
    WideCount priced = wide(routes);
    priced *= static_cast<std::uint64_t>(edges);
    total += priced;
  };
  // paths[state_index(rank(T), t, position of u in T)] = the routes from 1 through exactly T, ending at u.
  LayerPair<Uint128> paths;
  for (int t = 1; t <= m; ++t) {
    if (!paths.advance(layer_states(m, t), 0, budget)) return std::nullopt;
    Uint128 completed = 0;
    for_each_state(m, t, [&](const LayerState& state) {
      const int u = state.node;
      Uint128 routes = t == 1 && holds(graph.from_start, u) ? 1 : 0;  // by the edge 1-u
      state.for_each_way_in(graph.neighbours[at(u)], [&](int, std::size_t from) { routes += paths.read[from]; });
      paths.next[state.index] = routes;
      if (holds(graph.to_target, u)) completed += routes;
      return true;
    });
    add_layer(completed, t + 1);
    progress.advance(share_after_layer(m, t));
  }
  return total;
}

// The cheapest priced route, by the same walk with one cost per (T, u, h), or
// none when two layers outgrow the budget.
// Layout: cheapest[payload_index(state_index(rank(T), t, position of u), h)],
// kUnbounded when no route.
std::optional<Cost> cheapest_priced_route(const InnerGraph& graph, MemoryBudget& budget,
                                          const PhaseProgress& progress) {
  const int m = graph.m;
  Cost best = graph.direct ? *graph.direct / 2 : kUnbounded;
  auto complete = [&](int u, Cost full_so_far, Cost half_used) {
    if (!holds(graph.to_target, u)) return;
    const Cost w = graph.target_weight[at(u)];
    if (half_used < kUnbounded) best = std::min(best, half_used + w);
    if (full_so_far < kUnbounded) best = std::min(best, full_so_far + w / 2);
  };
  LayerPair<Cost> cheapest;
  for (int t = 1; t <= m; ++t) {
    if (!cheapest.advance(2 * layer_states(m, t), kUnbounded, budget)) return std::nullopt;
    for_each_state(m, t, [&](const LayerState& state) {
      const int u = state.node;
      Cost full = kUnbounded;
      Cost half = kUnbounded;
      if (t == 1 && holds(graph.from_start, u)) {  // by the edge 1-u
        full = graph.start_weight[at(u)];
        half = full / 2;
      }
      state.for_each_way_in(graph.neighbours[at(u)], [&](int v, std::size_t from) {
        const Cost* ways = cheapest.read.data() + payload_index(from, 0);
        if (ways[0] == kUnbounded) return;  // then ways[1] is unreached too
        const Cost w = graph.weight[at(v)][at(u)];
        full = std::min(full, ways[0] + w);
        half = std::min({half, ways[1] + w, ways[0] + w / 2});
      });
      cheapest.next[payload_index(state.index, 0)] = full;
      cheapest.next[payload_index(state.index, 1)] = half;
      complete(u, full, half);
      return true;
    });
    progress.advance(share_after_layer(m, t));
  }
  return best;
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

// The `rank`-th smallest priced cost by cost lists capped at `rank`, or none
// when what the pass holds outgrows the budget. Layout as in
// cheapest_priced_route, one list per (T, u, h).
class ListRanking {
 public:
  ListRanking(const InnerGraph& graph, std::uint64_t rank, MemoryBudget& budget, const PhaseProgress& progress)
      : graph_(graph), cap_(rank), budget_(budget), progress_(progress), rest_(cheapest_completions(graph)) {
    // A rank of the input, so that a merge's counts add up to less than 2^63
    // (cost_merge.h): the ways into a state are at most 3m lists.
    assert(rank >= 2 && rank <= std::numeric_limits<std::int32_t>::max());
    if (graph.direct) done_.push_back({*graph.direct / 2, 1});
    completed_.reset(kUnbounded);
  }

  std::optional<Cost> run() {
    const int m = graph_.m;
    for (int t = 1; t <= m; ++t) {
      lists_ = std::exchange(next_, PackedLists());
      if (!reserve_next(2 * layer_states(m, t), 0)) return std::nullopt;
      if (!for_each_state(m, t, [&](const LayerState& state) { return extend(state, t); })) return std::nullopt;
      settle();
      progress_.advance(share_after_layer(m, t));
    }
    return cost_at_rank(done_, static_cast<std::int64_t>(cap_));
  }

 private:
  // Everything the pass holds: the layer read, the layer written, the
  // gathers and the lists built.
  std::size_t bytes_held() const {
    return lists_.bytes() + next_.bytes() + completed_.bytes() + full_gather_.bytes() + half_gather_.bytes() +
           (done_.capacity() + full_.capacity() + half_.capacity()) * sizeof(CostCount);
  }

  // Room in next_ for `lists` more lists of `entries` more entries in all.
  bool reserve_next(std::size_t lists, std::size_t entries) {
    return next_.reserve(lists, entries, budget_, [this] { return bytes_held(); });
  }

  // The highest cost at (u, h) that can still complete below bound_: once
  // cap_ routes cost at most bound_, one more at bound_ changes no rank.
  Cost limit(int u, int h) const {
    if (bound_ == kUnbounded) return kUnbounded;
    return bound_ - 1 - rest_[at(u)][at(h)];
  }

  // Builds the lists of (T, u, 0) and (T, u, 1) of the layer of t-sets from
  // those of (T \ {u}, v, h), or from node 1.
  bool extend(const LayerState& state, int t) {
    const int u = state.node;
    full_gather_.reset(limit(u, 0));
    half_gather_.reset(limit(u, 1));
    if (t == 1 && holds(graph_.from_start, u)) {  // by the edge 1-u, from the route of cost 0 at node 1
      const Cost w = graph_.start_weight[at(u)];
      full_gather_.add(kStartRoute, w);
      half_gather_.add(kStartRoute, w / 2);
    }
    state.for_each_way_in(graph_.neighbours[at(u)], [&](int v, std::size_t from) {
      const Cost w = graph_.weight[at(v)][at(u)];
      full_gather_.add(lists_[payload_index(from, 0)], w);
      half_gather_.add(lists_[payload_index(from, 1)], w);
      half_gather_.add(lists_[payload_index(from, 0)], w / 2);
    });
    full_gather_.finish(cap_, full_);
    half_gather_.finish(cap_, half_);
    return finish_state(state);
  }

  // Stores the lists just built in next_, unless the pass would outgrow the
  // budget, and completes their routes by the edge u-n. The gathers and the
  // settled list grow inside the merge without asking, so what they hold is
  // checked here, once it is known.
  bool finish_state(const LayerState& state) {
    assert(next_.size() == payload_index(state.index, 0));  // the states come in index order
    if (!budget_.allows(bytes_held()) || !reserve_next(0, full_.size() + half_.size())) return false;
    next_.append(full_);
    next_.append(half_);
    const int u = state.node;
    if (!holds(graph_.to_target, u)) return true;
    const Cost w = graph_.target_weight[at(u)];
    completed_.add(half_, w);
    completed_.add(full_, w / 2);
    if (completed_.size() >= 2 * done_.size() + kUnsettledFloor) settle();
    return true;
  }

  // Merges the completed routes into done_, and tightens the bound.
  void settle() {
    completed_.add(done_, 0);
    // The merge's counts add up to less than 2^63: each list holds at most
    // cap_ routes, and there are no more lists than entries.
    assert(cap_ < (std::uint64_t{1} << 63) / std::max<std::size_t>(completed_.size(), 1));
    completed_.finish(cap_, done_);
    if (total_count(done_) == cap_) bound_ = done_.back().cost;
    completed_.reset(bound_);  // not lower: done_ itself passes through it
  }

  const InnerGraph& graph_;
  const std::uint64_t cap_;  // the rank sought: no list holds more routes
  MemoryBudget& budget_;     // for everything the pass holds (bytes_held)
  const PhaseProgress& progress_;
  const std::array<std::array<Cost, 2>, kMaxNode> rest_;
  Cost bound_ = kUnbounded;  // the cap_-th smallest complete cost so far, once cap_ routes are settled
  CostList done_;            // the smallest complete costs settled so far
  CostGather completed_;     // complete costs not settled yet
  CostList full_;            // the state being built, before its half-price edge (h = 0)
  CostList half_;            // and after it (h = 1)
  CostGather full_gather_;  // the ways into the state being built
  CostGather half_gather_;
  PackedLists lists_;  // the layer read, list payload_index(state, h) for each (T, u, h)
  PackedLists next_;   // the layer written, likewise
};

// The answer, or none past the options' limits; `budget` sees everything
// the passes hold, one pass after another.
std::optional<Answer> answer_within(const PreparedNetwork& network, std::int32_t k, const SubsetOptions& options,
                                    MemoryBudget& budget) {
  InnerGraph graph = inner_graph(network.graph());
  const int m = graph.m;
  if (m > std::min(options.max_inner_nodes, kMaxSubsetInnerNodes)) return std::nullopt;
  PhaseProgress progress(options.progress);
  const double count_share = k < 1 ? 1 : k == 1 ? 0.5 : 0.1;
  progress.begin(count_share);
  const std::optional<WideCount> count = count_priced_routes(graph, budget, progress);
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
  const std::optional<Cost> cost =
      rank == 1 ? cheapest_priced_route(graph, budget, progress) : ListRanking(graph, rank, budget, progress).run();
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

std::optional<Answer> subset_answer(const PreparedNetwork& network, std::int32_t k, const SubsetOptions& options) {
  MemoryBudget budget(options.memory_budget);
  std::optional<Answer> answer = answer_within(network, k, options, budget);
  if (options.stats != nullptr) options.stats->peak_bytes = budget.peak();
  if (answer) PhaseProgress(options.progress).done();
  return answer;
}

}  // namespace priced_routes
