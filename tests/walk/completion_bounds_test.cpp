// The sorted ways on that a walk cuts with (completion_bounds.h), against a
// plain scan: for lists with equal keys, keys of zero, keys of cut-off
// nodes, no ways and the most a node has, and for limits below every key,
// on each key, between keys and past every key, the ways on within a limit
// are exactly those whose key is at most it, with a second (inner) set of
// ways merged into the same list or without one. And, on networks, each
// node's lists hold the keys of their formulas: a list sorted wrong, an end
// lost, the nodes before an entry off by one or the two sets mixed up
// shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/prepared_network.h"
#include "network_generator.h"
#include "walk/completion_bounds.h"

namespace priced_routes {

namespace {

using Ways = std::vector<std::pair<Cost, int>>;

// The ways on of `ways` whose key is at most `limit`, by a plain scan.
NodeSet scanned(const Ways& ways, Cost limit) {
  NodeSet within = 0;
  for (const auto& [key, node] : ways) {
    if (key <= limit) within |= node_bit(node);
  }
  return within;
}

// Every limit around the keys of `ways`, and far below and above them.
std::vector<Cost> limits_around(const Ways& ways) {
  std::vector<Cost> limits = {-kNoRoute, -1, 0, 1, kNoRoute - 1, kNoRoute, 2 * kNoRoute};
  for (const auto& [key, node] : ways) {
    for (const Cost limit : {key - 1, key, key + 1}) limits.push_back(limit);
  }
  return limits;
}

TEST(SortedWays, WithinALimitAreTheWaysAPlainScanFinds) {
  Ways most;  // a node next to every other of 49
  for (int c = 2; c <= kMaxNode; ++c) most.emplace_back(Cost{c % 7} * 1000003, c);
  const std::vector<std::pair<std::string, Ways>> lists = {
      {"no ways", {}},
      {"one way", {{5, 3}}},
      {"one way of key zero", {{0, 9}}},
      {"in no order", {{30, 4}, {10, 7}, {20, 2}, {40, 5}}},
      {"equal keys", {{7, 2}, {7, 3}, {3, 4}, {7, 5}, {9, 6}, {3, 8}}},
      {"every key equal", {{11, 2}, {11, 3}, {11, 4}, {11, 5}, {11, 6}, {11, 7}, {11, 8}, {11, 9}, {11, 10}}},
      {"keys of cut-off nodes", {{kNoRoute + 17, 2}, {4, 3}, {kNoRoute + 3, 4}, {2 * kNoRoute, 5}}},
      {"keys near 2^37", {{(Cost{1} << 37) + 1, 2}, {Cost{1} << 37, 3}, {(Cost{1} << 37) - 1, 4}}},
      {"48 ways", most},
  };
  for (const auto& [name, ways] : lists) {
    SCOPED_TRACE(name);
    // The inner set: the same ways on, some keys raised, so that its
    // entries fall between and on those of the first.
    Ways inner = ways;
    for (auto& [key, node] : inner) key += Cost{node % 3} * 5;
    const SortedWays alone = sorted_ways(ways);
    const SortedWays both = sorted_ways(ways, inner);
    Ways every = ways;
    every.insert(every.end(), inner.begin(), inner.end());
    for (const Cost limit : limits_around(every)) {
      EXPECT_EQ(alone.within(limit).ways, scanned(ways, limit)) << "limit " << limit;
      EXPECT_EQ(alone.within(limit).inner, 0u) << "limit " << limit;
      EXPECT_EQ(both.within(limit).ways, scanned(ways, limit)) << "limit " << limit;
      EXPECT_EQ(both.within(limit).inner, scanned(inner, limit)) << "limit " << limit;
    }
  }
}

TEST(SortedWays, EachNodesListsHoldTheKeysOfTheirFormulas) {
  const std::vector<NetworkRecipe> recipes = {
      {.family = NetworkFamily::complete, .rows = 7, .max_weight = 1000, .seed = 1},
      {.family = NetworkFamily::grid, .rows = 3, .columns = 4, .max_weight = 9, .seed = 2, .relabel = true},
      {.family = NetworkFamily::random, .rows = 14, .edges = 24, .max_weight = 2147483647, .seed = 4},
  };
  for (const NetworkRecipe& recipe : recipes) {
    SCOPED_TRACE(recipe_name(recipe));
    const Network network = generate_network(recipe);
    const PreparedNetwork prepared(network);
    const RouteGraph& graph = prepared.graph();
    RouteBounds bounds(graph);
    bounds.tighten();
    for (int v = 1; v < graph.n; ++v) {
      const TargetDistances d = target_distances(graph, node_bit(1) | node_bit(v));
      Ways behind;
      Ways ahead;
      Ways inner_behind;
      Ways inner_ahead;
      for (int c = 1; c <= graph.n; ++c) {
        if (!graph.has_edge(v, c)) continue;
        const Cost w = graph.weight[at(v)][at(c)];
        behind.emplace_back(w + d.full[at(c)], c);
        ahead.emplace_back(std::min(w / 2 + d.full[at(c)], w + d.halved[at(c)]), c);
        if (c == graph.n) continue;
        // On from c to a node d other than n, 1 and v, then avoiding c and 1.
        const TargetDistances from = target_distances(graph, node_bit(1) | node_bit(c));
        Cost full = kNoRoute;
        Cost halved = kNoRoute;
        for (int e = 2; e < graph.n; ++e) {
          if (e == v || !graph.has_edge(c, e)) continue;
          const Cost x = graph.weight[at(c)][at(e)];
          full = std::min(full, x + from.full[at(e)]);
          halved = std::min({halved, x / 2 + from.full[at(e)], x + from.halved[at(e)]});
        }
        inner_behind.emplace_back(w + full, c);
        inner_ahead.emplace_back(std::min({w / 2 + full, w + halved, kNoRoute}), c);
      }
      const NodeWays& lists = bounds.ways[at(v)];
      for (const auto& [list, ways, inner] : {std::tuple{&lists.behind, &behind, &inner_behind},
                                              std::tuple{&lists.ahead, &ahead, &inner_ahead}}) {
        Ways every = *ways;
        every.insert(every.end(), inner->begin(), inner->end());
        for (const Cost limit : limits_around(every)) {
          EXPECT_EQ(list->within(limit).ways, scanned(*ways, limit)) << "node " << v << ", limit " << limit;
          EXPECT_EQ(list->within(limit).inner, scanned(*inner, limit)) << "node " << v << ", limit " << limit;
        }
      }
    }
  }
}

}  // namespace

}  // namespace priced_routes
