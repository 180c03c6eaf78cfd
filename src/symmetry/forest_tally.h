// The missing pairs of a near-complete network and the tally of their
// linear forests, shared by the near-complete counter's walk, its frontier
// programme, the closed form that prices the tallies, and its estimate.
//
// The pairs are those among node 1, node n and the inner nodes of the route
// blocks that are not joined. They split into components (as a graph):
// pairs of different components never join one path, so each component's
// forests are tallied alone, by (pairs, inner nodes touched), and the
// tallies convolved. Tested through
// tests/symmetry/near_complete_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/route_graph.h"
#include "model/wide_count.h"

namespace priced_routes {

using Pair = std::pair<int, int>;

// Whether x is node 1 or node n (`target`): a path end, which takes one pair at most.
inline bool route_end(int x, int target) { return x == 1 || x == target; }

// The cells of a tally by (pairs, inner nodes touched) of linear forests on
// 1, n and `inner` inner nodes: at most inner + 1 pairs and inner nodes.
// A forest that does not join 1 to n has as many paths clear of 1 and n
// as inner nodes touched less pairs (each path has one node more than
// pairs, and the paths at 1 and n make up for those two nodes), so the
// tally says all the closed form needs. Indices add as the tallies do, as
// long as no field passes its bound, which a linear forest's never does.
struct TallyShape {
  int inner = 0;

  std::size_t cells() const { return at(inner + 2) * at(inner + 1); }
  std::size_t index(int pairs, int touched) const { return at(pairs) * at(inner + 1) + at(touched); }
  int pairs_of(std::size_t i) const { return static_cast<int>(i / at(inner + 1)); }
  int touched_of(std::size_t i) const { return static_cast<int>(i % at(inner + 1)); }
  // What the count holds: the two convolved tallies, a marker per cell, a component's tally.
  std::size_t bytes() const { return cells() * (2 * sizeof(WideCount) + 1 + sizeof(std::uint64_t)); }
};

struct MissingPairs {
  std::vector<int> inner;     // the inner nodes of the route blocks
  std::vector<Pair> missing;  // the pairs among them, 1 and n that are not joined
};

MissingPairs missing_pairs_of(const RouteGraph& graph);

// The missing pairs split by the components they form, each in the order
// of `missing`, the components in the order of their first pair.
std::vector<std::vector<Pair>> components_of(const std::vector<Pair>& missing);

// How many of `pairs` lie at each node.
std::array<int, kTableSize> pair_degrees(const std::vector<Pair>& pairs);

// A bound on the linear forests among `pairs` with nodes 1 and n at path
// ends (Shearer's lemma), and at most 2^|pairs|.
double forest_bound(const std::vector<Pair>& pairs, int target);

// The inclusion-exclusion sum: the priced routes of the forests of an even
// number of pairs, less those of an odd number, added apart so that
// neither passes below zero.
struct SignedCount {
  WideCount plus;
  WideCount minus;

  void add(int pairs, const WideCount& routes) { (pairs % 2 == 0 ? plus : minus) += routes; }
  WideCount value() const { return plus - minus; }
};

}  // namespace priced_routes
