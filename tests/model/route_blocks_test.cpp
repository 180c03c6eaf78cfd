// Route blocks keep exactly the edges that simple routes from 1 to n use.
#include "model/route_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/definition.h"
#include "network_generator.h"
#include "network_text.h"
#include "random_network.h"

namespace priced_routes {

namespace {

using EdgeSet = std::set<std::pair<int, int>>;

Weight weight_of(const Network& network, int x, int y) {
  return network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

// The edges x < y of weight above zero anywhere in the tables, node 0 included.
EdgeSet edges_of(const Network& network) {
  EdgeSet edges;
  // Runs over the whole table and not just 1 to n, so an edge left behind on node 0 or above the
  // target shows up as an extra one.
  for (int x = 0; x < kTableSize; ++x) {
    for (int y = x + 1; y < kTableSize; ++y) {
      if (weight_of(network, x, y) > 0) edges.insert({x, y});
    }
  }
  return edges;
}

// Every edge on some simple route from 1 to n, by walking all of them.
void collect_route_edges(const Network& network, int node, std::vector<int>& route, EdgeSet& used) {
  // The walk backtracks over one shared route vector and takes exponential time in the worst case,
  // so it suits only small networks. It ends at n because a simple route cannot pass through its
  // target and come back.
  if (node == network.n) {
    // minmax puts the smaller node first, as edges_of does; otherwise an edge walked from 3 to 2
    // would not match {2, 3}.
    for (std::size_t i = 1; i < route.size(); ++i) used.insert(std::minmax(route[i - 1], route[i]));
    return;
  }
  for (int next = 1; next <= network.n; ++next) {
    if (next == node || weight_of(network, node, next) <= 0) continue;
    // Keeps the route simple. Node 1 is covered too, since the caller puts it in the vector before
    // the walk starts.
    if (std::find(route.begin(), route.end(), next) != route.end()) continue;
    route.push_back(next);
    collect_route_edges(network, next, route, used);
    // Restores the route for the next neighbour; what was found stays in used.
    route.pop_back();
  }
}

EdgeSet route_edges(const Network& network) {
  EdgeSet used;
  if (network.n < 2) return used;
  std::vector<int> route = {1};
  collect_route_edges(network, 1, route, used);
  return used;
}

// Kept edges keep their weights and the network its target and rank.
void expect_faithful(const Network& network, const Network& kept) {
  EXPECT_EQ(kept.n, network.n);
  EXPECT_EQ(kept.k, network.k);
  // Only kept edges are looked at, so a network with too few edges passes here. The callers
  // compare the edge sets for that.
  for (const auto& [x, y] : edges_of(kept)) {
    EXPECT_EQ(weight_of(kept, x, y), weight_of(network, x, y)) << x << "-" << y;
    // edges_of reads only the half of the table with x < y, so this is the check that the mirrored
    // entry was kept as well.
    EXPECT_EQ(weight_of(kept, y, x), weight_of(network, x, y)) << y << "-" << x;
  }
}

// The input starts with the target, the number of triples and the rank, followed by triples of two
// nodes and a weight. Pairs in kept must have the smaller node first to compare equal with
// edges_of.
struct Shape {
  std::string name;
  std::string input;
  EdgeSet kept;
};

// An edge goes when no simple route can use it. In the pendant cycle 2-3-4-2 a route that enters
// from 2 can leave only through 2 again, so just 1-2 and 2-5 stay. In the junk row node 4 lies
// above target 3, so the path 1-4-3 does not count and 1-2-3 is what remains.
TEST(RouteBlocks, KeepsTheBlocksBetweenStartAndTarget) {
  const std::vector<Shape> shapes = {
      {"a dead end", "4 3 1\n1 2 1\n2 4 1\n2 3 1\n", {{1, 2}, {2, 4}}},
      {"dead ends at the start and at the target", "6 5 1\n1 2 1\n2 6 1\n1 3 1\n6 4 1\n4 5 1\n", {{1, 2}, {2, 6}}},
      {"a pendant cycle on an inner node", "5 5 1\n1 2 1\n2 5 1\n2 3 1\n3 4 1\n4 2 1\n", {{1, 2}, {2, 5}}},
      {"pendant cycles on the start and the target",
       "7 8 1\n1 2 1\n2 7 1\n1 3 1\n3 4 1\n4 1 1\n7 5 1\n5 6 1\n6 7 1\n",
       {{1, 2}, {2, 7}}},
      // The drawing of route_blocks.h with a=2, b=3, c=4, d=5, e=6, f=7 and n=8.
      {"a cycle kept, a side triangle removed",
       "8 9 1\n1 2 1\n2 3 1\n3 4 1\n4 8 1\n2 5 1\n5 4 1\n4 6 1\n6 7 1\n7 4 1\n",
       {{1, 2}, {2, 3}, {3, 4}, {4, 8}, {2, 5}, {4, 5}}},
      {"a chain of blocks with side-blocks at both cut vertices",
       "9 11 1\n1 2 1\n2 3 1\n3 1 1\n3 4 1\n4 5 1\n5 3 1\n5 9 1\n3 6 1\n6 7 1\n7 3 1\n5 8 1\n",
       {{1, 2}, {1, 3}, {2, 3}, {3, 4}, {3, 5}, {4, 5}, {5, 9}}},
      {"a biconnected network is kept whole",
       "4 6 1\n1 2 1\n1 3 1\n1 4 1\n2 3 1\n2 4 1\n3 4 1\n",
       {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}},
      {"a bridge between two cycles",
       "6 7 1\n1 2 1\n2 3 1\n3 1 1\n3 4 1\n4 5 1\n5 6 1\n6 4 1\n",
       {{1, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 5}, {4, 6}, {5, 6}}},
      {"nodes above the target and junk are dropped",
       "3 6 1\n1 4 1\n4 3 1\n1 2 1\n2 3 1\n2 2 5\n0 1 1\n",
       {{1, 2}, {2, 3}}},
      {"a target in another component", "4 3 1\n1 2 1\n2 1 1\n3 4 1\n", {}},
      {"a target without edges", "3 1 1\n1 2 1\n", {}},
      {"target 1", "1 1 1\n1 2 1\n", {}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const Network network = network_from(shape.input);
    const Network kept = keep_route_blocks(network);
    EXPECT_EQ(edges_of(kept), shape.kept);
    expect_faithful(network, kept);
  }
}

TEST(RouteBlocks, KeepsLongChainsWhole) {
  // A path through all 49 nodes, and a ladder of 24 rungs: deep searches, nothing to remove.
  Network path;
  path.n = kMaxNode;
  // Stops one short of kMaxNode because x + 1 is used as an index. Both directions are written, as
  // the table holds each edge twice, and the weights differ from edge to edge, so the last one,
  // 48-49, weighs 48.
  for (int x = 1; x < kMaxNode; ++x) {
    path.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(x + 1)] = x;
    path.weight[static_cast<std::size_t>(x + 1)][static_cast<std::size_t>(x)] = x;
  }
  const Network ladder = generate_network({.family = NetworkFamily::grid, .rows = 2, .columns = 24});
  for (const Network& network : {path, ladder}) {
    const Network kept = keep_route_blocks(network);
    // The expected set is the input itself, so the exponential walk over all routes is not needed
    // at this size.
    EXPECT_EQ(edges_of(kept), edges_of(network));
  }
}

// Kept edges are exactly the edges some route uses, and the answer does not move.
void expect_routes_unchanged(const Network& network, const std::string& label) {
  // The ASSERT lines leave only this helper, not the test that called it, so a loop over seeds
  // goes on after a failure. The label tells which network it was.
  const Network kept = keep_route_blocks(network);
  // Equality checks both directions: an edge missing from a route and an edge that no route uses
  // both fail.
  ASSERT_EQ(edges_of(kept), route_edges(network)) << label;
  expect_faithful(network, kept);
  ASSERT_EQ(definition_answer(kept), definition_answer(network)) << label;
}

TEST(RouteBlocks, RandomNetworksKeepEveryRouteAndNothingElse) {
  // Targets up to 9 and at most 16 triples keep the walk over all routes short enough for 1500
  // seeds.
  for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
    const std::string input = random_input(seed, {.max_target = 9, .max_triples = 16});
    expect_routes_unchanged(network_from(input), input);
  }
  // The seed also sets the shape: edges run from 12 to 17 and the rank from 0 to 39. Seed 45 gives
  // 12 + 3 = 15 edges and rank 5.
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const NetworkRecipe recipe = {.family = NetworkFamily::random,
                                  .rows = 11,
                                  .edges = 12 + static_cast<int>(seed % 6),
                                  .min_weight = 1,
                                  .max_weight = 9,
                                  .k = static_cast<std::int32_t>(seed % 40),
                                  .seed = seed,
                                  .relabel = true};
    expect_routes_unchanged(generate_network(recipe), recipe_name(recipe));
  }
}

}  // namespace

}  // namespace priced_routes
