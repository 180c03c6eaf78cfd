/*
 * Finds the pairs of nodes a route graph leaves unjoined, splits them into connected components
 * and bounds the linear forests a set of pairs can hold. Pairs come out lesser node first and in
 * ascending order, and the split keeps that order within each component. No state is kept between
 * calls.
 */
#include "symmetry/forest_tally.h"

#include <algorithm>
#include <cmath>

namespace priced_routes {

MissingPairs missing_pairs_of(const RouteGraph& graph) {
  MissingPairs nodes;
  std::vector<int> all{1};
  for (int x = 2; x < graph.n; ++x) {
    if (graph.neighbours[at(x)] != 0) {
      nodes.inner.push_back(x);
      all.push_back(x);
    }
  }
  all.push_back(graph.n);
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      if (!graph.has_edge(all[i], all[j])) nodes.missing.emplace_back(all[i], all[j]);
    }
  }
  return nodes;
}

std::vector<std::vector<Pair>> components_of(const std::vector<Pair>& missing) {
  std::array<int, kTableSize> parent{};
  for (int x = 0; x < kTableSize; ++x) parent[at(x)] = x;
  auto root = [&parent](int x) {
    while (parent[at(x)] != x) x = parent[at(x)] = parent[at(parent[at(x)])];
    return x;
  };
  // Union-find: roots are read for grouping only after the last merge, since an earlier root may
  // still change.
  for (const auto& [x, y] : missing) parent[at(root(x))] = root(y);
  std::array<int, kTableSize> slot{};
  slot.fill(-1);
  std::vector<std::vector<Pair>> components;
  for (const Pair& pair : missing) {
    int& place = slot[at(root(pair.first))];
    if (place < 0) {
      place = static_cast<int>(components.size());
      components.emplace_back();
    }
    components[at(place)].push_back(pair);
  }
  return components;
}

std::array<int, kTableSize> pair_degrees(const std::vector<Pair>& pairs) {
  std::array<int, kTableSize> degree{};
  for (const auto& [x, y] : pairs) {
    ++degree[at(x)];
    ++degree[at(y)];
  }
  return degree;
}

// Each pair lies at two nodes, and a node keeps at most 1 + d + d(d - 1)/2
// of the subsets of its d pairs, 1 + d at 1 or n.
double forest_bound(const std::vector<Pair>& pairs, int target) {
  const std::array<int, kTableSize> degree = pair_degrees(pairs);
  double bound = 1;
  for (int x = 0; x < kTableSize; ++x) {
    const int d = degree[at(x)];
    // A node with no pair gives a factor of 1. Four inner nodes with all six pairs have d = 3, so
    // 7 each, and sqrt(7)^4 = 49 stays below the cap of 2^6 = 64.
    bound *= std::sqrt(route_end(x, target) ? 1 + d : 1 + d + d * (d - 1) / 2);
  }
  return std::min(bound, std::ldexp(1.0, static_cast<int>(pairs.size())));
}

}  // namespace priced_routes
