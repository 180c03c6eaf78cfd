/*
 * Turns the weight matrix into neighbour masks with matching weights, and counts edges from the
 * masks.
 */
#include "model/route_graph.h"

namespace priced_routes {

RouteGraph route_graph(const Network& network) {
  RouteGraph graph;
  // A target below 2 becomes 0, so neither loop runs.
  graph.n = network.n < 2 ? 0 : network.n;
  for (int x = 1; x <= graph.n; ++x) {
    for (int y = 1; y <= graph.n; ++y) {
      const Weight w = network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
      if (x == y || w <= 0) continue;
      graph.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = w;
      graph.neighbours[static_cast<std::size_t>(x)] |= node_bit(y);
    }
  }
  return graph;
}

int RouteGraph::edge_count() const {
  int ends = 0;
  for (const NodeSet set : neighbours) ends += std::popcount(set);
  // With symmetric weights an edge sets one bit at each end: 1-2 alone gives 2 ends, 1 edge.
  return ends / 2;
}

}  // namespace priced_routes
