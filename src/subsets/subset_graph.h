// Subset graph: the route blocks as the passes of the subset engine read
// them (subset_engine.h), with what every pass shares: the inner nodes
// renumbered 0..m-1 with their edges as bit masks, where a state's two
// payloads lie, lower bounds on the completions to n, and the steps of the
// layers, by which each pass reports its progress and shares its layers.
//
// Tested through the engine (tests/subsets/subset_engine_test.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "model/network.h"
#include "model/route_graph.h"
#include "subsets/subset_layers.h"

namespace priced_routes {

// No cost a route can have exceeds this either way: 48 edges (nodes 1..49)
// of the largest weight, under 2^37.
inline constexpr Cost kMostCost = Cost{kMaxNode - 1} * std::numeric_limits<Weight>::max();

// No route, or no bound yet. A quarter of the range: above every cost, and
// far enough from both ends that a cost plus or minus it stays in range, as
// in the list pass's limit for a node that cannot reach n.
inline constexpr Cost kUnbounded = std::numeric_limits<Cost>::max() / 4;
static_assert(kMostCost < kUnbounded && kUnbounded <= std::numeric_limits<Cost>::max() - kMostCost);

// Every inner node has a bit in a SubsetMask (nodes 2..n-1 of kMaxNode).
static_assert(kMaxNode - 2 <= std::numeric_limits<SubsetMask>::digits);

// The route blocks with their inner nodes renumbered 0..m-1.
struct SubsetGraph {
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
SubsetGraph subset_graph(const RouteGraph& graph);

// Every cost negated: with w/2 rounding towards zero, (-w)/2 = -(w/2), so
// each priced route's cost is negated too and ranks turn round.
void negate_weights(SubsetGraph& graph);

// Lower bounds on the completions to n from each inner node, ignoring which
// nodes were visited: rest[u][0] still has to use a half-price edge,
// rest[u][1] not; kUnbounded where n cannot be reached.
std::array<std::array<Cost, 2>, kMaxNode> cheapest_completions(const SubsetGraph& graph);

// The index of (T, u, h) among a layer's payloads, two per state (state_index):
// h = 1 once the half-price edge is used.
constexpr std::size_t payload_index(std::size_t state, std::size_t h) { return 2 * state + h; }

// The steps of the layers of 1..last nodes, a step being a state (T, u) and
// one node of T: sum over t of C(m, t) t^2. Every pass makes as many; over
// every layer, these are the steps subset_count_steps counts.
constexpr std::uint64_t count_steps(int m, int last) {
  std::uint64_t steps = 0;
  for (int t = 1; t <= last; ++t) steps += layer_states(m, t) * static_cast<std::uint64_t>(t);
  return steps;
}
constexpr std::uint64_t count_steps(int m) { return count_steps(m, m); }

// The same over m inner nodes, m(m+1) 2^(m-2), as a double for any m.
inline double all_layer_steps(int m) {
  if (m == 0) return 0;
  return std::ldexp(static_cast<double>(m) * (m + 1), m - 2);
}

// A pass's share done after its layers of 1..t nodes.
inline double share_after_layer(int m, int t) {
  return static_cast<double>(count_steps(m, t)) / static_cast<double>(count_steps(m));
}

// What a pass holds at least, whatever the weights: the most of two
// adjacent layers, bytes(t) being those of the layer of t-sets.
template <class Bytes>
double most_of_two_layers(int m, const Bytes& bytes) {
  double most = 0;
  for (int t = 1; t <= m; ++t) most = std::max(most, bytes(t) + (t > 1 ? bytes(t - 1) : 0.0));
  return most;
}

}  // namespace priced_routes
