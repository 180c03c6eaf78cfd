// RouteGraph: the part of a network that routes can use, as bit masks.
//
// Nodes 1..n and the edges of positive weight between distinct nodes among
// them; everything else in the weight matrix can never lie on a route. With
// n at most 49 a set of nodes fits one 64-bit word (bit i is node i). Also
// the one flood fill over those masks (reachable), which the walks of
// the walk (walk/route_walker.h) floods with at nearly every step.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "model/network.h"

namespace priced_routes {

using NodeSet = std::uint64_t;

inline constexpr NodeSet node_bit(int node) { return NodeSet{1} << node; }

struct RouteGraph {
  int n = 0;  // the target; nodes are 1..n, and there are none when n < 2
  std::array<NodeSet, kTableSize> neighbours{};  // neighbours[i] has bit j exactly for the edges i-j
  WeightMatrix weight{};  // weight[i][j] > 0 exactly for the edges, zero elsewhere

  bool has_edge(int x, int y) const { return (neighbours[static_cast<std::size_t>(x)] >> y) & 1u; }
  int edge_count() const;
};

RouteGraph route_graph(const Network& network);

// A stop mask no flood ever sees whole: bits 50..63 are no node's.
inline constexpr NodeSet kNoEarlyStop = ~NodeSet{0};

// The nodes reachable from `from` through nodes of `allowed` (from itself
// included), by a breadth-first flood over the neighbour masks. The flood
// stops as soon as it has seen every node of `stop_once_seen`: then the
// result holds all of those nodes but perhaps not every reachable node.
// Inline, as the listing engine floods at nearly every step of its walk.
inline NodeSet reachable(const RouteGraph& graph, int from, NodeSet allowed, NodeSet stop_once_seen = kNoEarlyStop) {
  NodeSet seen = node_bit(from);
  NodeSet fresh = seen;
  while (fresh != 0 && (seen & stop_once_seen) != stop_once_seen) {
    NodeSet next = 0;
    for (NodeSet rest = fresh; rest != 0; rest &= rest - 1) next |= graph.neighbours[at(std::countr_zero(rest))];
    fresh = next & allowed & ~seen;
    seen |= fresh;
  }
  return seen;
}

}  // namespace priced_routes
