#include "subsets/subset_graph.h"

#include <algorithm>
#include <bit>

#include "subsets/subset_limits.h"

namespace priced_routes {

// The sets of the inner nodes are layers of subset_layers.h, and every
// payload of a layer, two per state, has an index; the list pass keeps one
// more list start than it has lists.
static_assert(kMaxSubsetInnerNodes <= kMaxLayerElements);
static_assert(most_layer_states(kMaxSubsetInnerNodes) < std::numeric_limits<std::size_t>::max() / 2);

static_assert([] {
  for (int m = 2; m <= kMaxSubsetInnerNodes; ++m) {
    if (count_steps(m) != static_cast<std::uint64_t>(m * (m + 1)) << (m - 2)) return false;
  }
  return count_steps(18) / 1'000'000 == 22;  // as subset_engine.h says
}());

SubsetGraph subset_graph(const RouteGraph& graph) {
  SubsetGraph inner;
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

void negate_weights(SubsetGraph& graph) {
  for (int u = 0; u < graph.m; ++u) {
    graph.start_weight[at(u)] = -graph.start_weight[at(u)];
    graph.target_weight[at(u)] = -graph.target_weight[at(u)];
    for (int v = 0; v < graph.m; ++v) graph.weight[at(u)][at(v)] = -graph.weight[at(u)][at(v)];
  }
  if (graph.direct) graph.direct = -*graph.direct;
}

// After m+1 Bellman-Ford rounds rest[u] is at most the cheapest walk of up
// to m+2 edges, and so at most every simple completion (of at most m edges),
// even when the weights are negated.
std::array<std::array<Cost, 2>, kMaxNode> cheapest_completions(const SubsetGraph& graph) {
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

}  // namespace priced_routes
