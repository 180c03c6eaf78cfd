// The near-complete counter's closed form against routes counted one by
// one: on complete networks of up to four inner nodes, every set of pairs
// that some route passes and that does not join 1 to n, and a few larger
// forests by hand.
#include "symmetry/forest_terms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "symmetry/forest_tally.h"

namespace priced_routes {

namespace {

struct Passing {
  std::uint64_t priced = 0;  // the routes passing every pair, each priced |R| ways
  int fewest_edges = -1;     // the shortest of them, -1 when there is none
};

// Every route from node 1 to node inner + 2 of the complete network on
// those nodes, by every ordered choice of inner nodes, kept when its edges
// hold every pair of `forest`.
Passing routes_passing(int inner, const std::vector<Pair>& forest) {
  const int n = inner + 2;
  Passing passing;
  for (unsigned chosen = 0; chosen < (1u << inner); ++chosen) {
    std::vector<int> middle;
    for (int i = 0; i < inner; ++i) {
      if ((chosen >> i) & 1u) middle.push_back(i + 2);
    }
    do {
      std::vector<int> route{1};
      route.insert(route.end(), middle.begin(), middle.end());
      route.push_back(n);
      auto on_route = [&route](const Pair& pair) {
        for (std::size_t i = 0; i + 1 < route.size(); ++i) {
          if ((route[i] == pair.first && route[i + 1] == pair.second) ||
              (route[i] == pair.second && route[i + 1] == pair.first)) {
            return true;
          }
        }
        return false;
      };
      if (!std::all_of(forest.begin(), forest.end(), on_route)) continue;
      const int edges = static_cast<int>(route.size()) - 1;
      passing.priced += static_cast<std::uint64_t>(edges);
      if (passing.fewest_edges < 0 || edges < passing.fewest_edges) passing.fewest_edges = edges;
    } while (std::next_permutation(middle.begin(), middle.end()));
  }
  return passing;
}

int inner_touched(int inner, const std::vector<Pair>& forest) {
  int touched = 0;
  for (int x = 2; x <= inner + 1; ++x) {
    touched += std::any_of(forest.begin(), forest.end(), [x](const Pair& p) { return p.first == x || p.second == x; });
  }
  return touched;
}

// The closed form for `forest` when it is one routes can pass without
// joining 1 to n (all their routes are longer than the forest), checked
// against the routes; false when it is not such a forest.
bool check_term(int inner, const std::vector<Pair>& forest) {
  const Passing passing = routes_passing(inner, forest);
  const int pairs = static_cast<int>(forest.size());
  if (passing.fewest_edges <= pairs) return false;  // none pass, or only the forest itself from 1 to n
  const int touched = inner_touched(inner, forest);
  EXPECT_EQ(forest_term(pairs, touched - pairs, inner - touched), WideCount(passing.priced));
  return true;
}

TEST(ForestTerms, PricesEveryForestOfSmallCompleteNetworks) {
  for (int inner = 0; inner <= 4; ++inner) {
    SCOPED_TRACE(inner);
    const int n = inner + 2;
    std::vector<Pair> all;
    for (int x = 1; x <= n; ++x) {
      for (int y = x + 1; y <= n; ++y) all.emplace_back(x, y);
    }
    int forests = 0;
    for (std::uint64_t subset = 0; subset < (std::uint64_t{1} << all.size()); ++subset) {
      std::vector<Pair> forest;
      for (std::size_t p = 0; p < all.size(); ++p) {
        if ((subset >> p) & 1u) forest.push_back(all[p]);
      }
      forests += check_term(inner, forest) ? 1 : 0;
    }
    EXPECT_GT(forests, inner);  // the empty forest and each pair at an inner node at least
  }
}

TEST(ForestTerms, PricesLargerForests) {
  struct Row {
    const char* name;
    int inner;
    std::vector<Pair> forest;
  };
  const Row rows[] = {
      {"two paths clear of 1 and n", 6, {{2, 3}, {3, 4}, {5, 6}}},
      {"paths at 1 and at n and between", 6, {{1, 2}, {2, 3}, {8, 4}, {5, 6}}},
      {"a matching of three", 7, {{2, 3}, {4, 5}, {6, 7}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(check_term(row.inner, row.forest));
  }
}

TEST(ForestTerms, ConvolvesComponentsAsOneTally) {
  // Two components, each with the empty forest and one of a pair: the
  // whole network's forests are none, either pair, and both.
  const TallyShape shape{6};
  std::vector<std::uint64_t> one_pair(shape.cells(), 0);
  one_pair[shape.index(0, 0)] = 1;
  one_pair[shape.index(1, 2)] = 1;
  ForestConvolution forests(shape);
  forests.add_component(one_pair);
  forests.add_component(one_pair);
  SignedCount sum;
  forests.price(sum);
  const WideCount none = forest_term(0, 0, 6);
  const WideCount one = forest_term(1, 1, 4);
  const WideCount both = forest_term(2, 2, 2);
  EXPECT_EQ(sum.plus, none + both);
  EXPECT_EQ(sum.minus, one + one);
}

}  // namespace

}  // namespace priced_routes
