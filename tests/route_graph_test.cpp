/*
 * Builds route graphs from small networks written as text and checks which edges survive and how
 * far a search limited to a node set gets.
 */
#include "route_graph.h"

#include <gtest/gtest.h>

#include "network_text.h"

namespace priced_routes {

namespace {

TEST(RouteGraph, KeepsOnlyUsableEdgesAmongOneToN) {
  // Self-loop, node 0, a node above n, a removed edge and a negative weight are all dropped.
  const RouteGraph graph = route_graph(network_from("4 7 1\n1 2 3\n2 2 5\n0 1 4\n4 5 2\n2 3 6\n3 4 0\n1 4 -1\n"));
  EXPECT_EQ(graph.n, 4);
  EXPECT_EQ(graph.edge_count(), 2);
  EXPECT_EQ(graph.neighbours[2], node_bit(1) | node_bit(3));
  // The input gives this edge as 2 3, so reading it from 3 shows that weights are stored both
  // ways.
  EXPECT_EQ(graph.weight[3][2], 6);
  EXPECT_FALSE(graph.has_edge(3, 4));
  EXPECT_FALSE(graph.has_edge(1, 4));
  EXPECT_EQ(graph.neighbours[0], 0u);
}

TEST(RouteGraph, ReachesOnlyThroughAllowedNodes) {
  const RouteGraph graph = route_graph(network_from("5 4 1\n1 2 1\n2 3 1\n3 5 1\n1 4 1\n"));
  const NodeSet all = node_bit(1) | node_bit(2) | node_bit(3) | node_bit(4) | node_bit(5);
  EXPECT_EQ(reachable(graph, 1, all), all);
  // Node 5 hangs on 3 alone, so leaving out 3 loses both.
  EXPECT_EQ(reachable(graph, 1, all & ~node_bit(3)), node_bit(1) | node_bit(2) | node_bit(4));
  // The start is in the result even when the allowed set lacks it.
  EXPECT_EQ(reachable(graph, 5, node_bit(3)), node_bit(5) | node_bit(3));
}

TEST(RouteGraph, HasNoNodesBelowTargetTwo) {
  EXPECT_EQ(route_graph(network_from("1 1 1\n1 1 4\n")).n, 0);
  EXPECT_EQ(route_graph(network_from("-4 1 1\n1 2 4\n")).edge_count(), 0);
}

}  // namespace

}  // namespace priced_routes
