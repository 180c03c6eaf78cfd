#include "model/route_graph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "network_text.h"
#include "random_network.h"

namespace priced_routes {

namespace {

TEST(RouteGraph, KeepsOnlyUsableEdgesAmongOneToN) {
  // Self-loop, node 0, a node above n, a removed edge and a negative weight are all dropped.
  const RouteGraph graph = route_graph(network_from("4 7 1\n1 2 3\n2 2 5\n0 1 4\n4 5 2\n2 3 6\n3 4 0\n1 4 -1\n"));
  EXPECT_EQ(graph.n, 4);
  EXPECT_EQ(graph.edge_count(), 2);
  EXPECT_EQ(graph.neighbours[2], node_bit(1) | node_bit(3));
  EXPECT_EQ(graph.weight[3][2], 6);
  EXPECT_FALSE(graph.has_edge(3, 4));
  EXPECT_FALSE(graph.has_edge(1, 4));
  EXPECT_EQ(graph.neighbours[0], 0u);
}

TEST(RouteGraph, ReachesOnlyThroughAllowedNodes) {
  // 4 - 1 - 2 - 3 - 5: a path, so the flood meets one node per round from node 1.
  const RouteGraph graph = route_graph(network_from("5 4 1\n1 2 1\n2 3 1\n3 5 1\n1 4 1\n"));
  const NodeSet all = node_bit(1) | node_bit(2) | node_bit(3) | node_bit(4) | node_bit(5);
  struct Row {
    const char* name;
    int from;
    NodeSet allowed;
    NodeSet stop_once_seen;
    NodeSet expected;
  };
  const Row rows[] = {
      {"everything", 1, all, kNoEarlyStop, all},
      {"a blocked node cuts off what lies behind it", 1, all & ~node_bit(3), kNoEarlyStop,
       node_bit(1) | node_bit(2) | node_bit(4)},
      {"the start counts even when not allowed", 5, node_bit(3), kNoEarlyStop, node_bit(5) | node_bit(3)},
      {"an empty mask is met before the first round", 1, all, 0, node_bit(1)},
      {"stops at once when the start is all it waits for", 1, all, node_bit(1), node_bit(1)},
      {"stops after the round that meets the mask", 1, all, node_bit(2), node_bit(1) | node_bit(2) | node_bit(4)},
      {"stops only once every node of the mask is seen", 1, all, node_bit(2) | node_bit(3),
       node_bit(1) | node_bit(2) | node_bit(3) | node_bit(4)},
      {"a mask it cannot meet lets it run to the end", 1, all & ~node_bit(3), node_bit(5),
       node_bit(1) | node_bit(2) | node_bit(4)},
      {"from the target, as the listing walk asks", 5, all & ~node_bit(1), node_bit(2), node_bit(5) | node_bit(3) | node_bit(2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reachable(graph, row.from, row.allowed, row.stop_once_seen), row.expected);
  }
  EXPECT_EQ(reachable(graph, 1, all), all);  // without a stop mask it floods everything
}

// Stopping early never changes which nodes of the mask are reached, and
// never adds a node the whole flood would not reach.
TEST(RouteGraph, EarlyStopAgreesWithTheWholeFloodOnItsMask) {
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    const std::string input = random_input(seed, {.max_target = 12, .max_triples = 24});
    const RouteGraph graph = route_graph(network_from(input));
    for (int from = 1; from <= graph.n; ++from) {
      // Allowed and stop masks from the seed's bits, different for every start.
      const NodeSet bits = (seed * 0x9e3779b97f4a7c15u) ^ (static_cast<NodeSet>(from) * 0xbf58476d1ce4e5b9u);
      const NodeSet nodes = ((NodeSet{1} << graph.n) - 1) << 1;
      const NodeSet allowed = nodes & (bits | (bits >> 17));
      const NodeSet stop = nodes & (bits >> 29) & (bits >> 3);
      const NodeSet whole = reachable(graph, from, allowed);
      const NodeSet early = reachable(graph, from, allowed, stop);
      ASSERT_EQ(early & ~whole, 0u) << input << "from " << from;
      ASSERT_EQ(early & stop, whole & stop) << input << "from " << from;
      ASSERT_NE(early & node_bit(from), 0u) << input << "from " << from;
    }
  }
}

TEST(RouteGraph, HasNoNodesBelowTargetTwo) {
  EXPECT_EQ(route_graph(network_from("1 1 1\n1 1 4\n")).n, 0);
  EXPECT_EQ(route_graph(network_from("-4 1 1\n1 2 4\n")).edge_count(), 0);
}

}  // namespace

}  // namespace priced_routes
