// Subset layers visit every subset of a size once, in rank order, and name
// the ranks of the subsets one element smaller correctly.
#include "subset_layers.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

namespace priced_routes {

namespace {

TEST(SubsetLayers, RanksMatchTheOrderOfVisits) {
  for (int m = 1; m <= 9; ++m) {
    std::map<SubsetMask, std::uint64_t> smaller;  // rank of every (t-1)-subset, by mask
    for (int t = 1; t <= m; ++t) {
      std::map<SubsetMask, std::uint64_t> seen;
      SubsetMask last = 0;
      for_each_subset(m, t, [&](const LayerSubset& set) {
        EXPECT_EQ(set.rank, seen.size());
        EXPECT_GT(set.mask, last);
        EXPECT_EQ(std::popcount(set.mask), t);
        EXPECT_LT(set.mask, SubsetMask{1} << m);
        last = set.mask;
        seen[set.mask] = set.rank;
        SubsetMask rebuilt = 0;
        for (std::size_t j = 0; j < set.elements.size(); ++j) {
          rebuilt |= SubsetMask{1} << set.elements[j];
          if (j > 0) {
            EXPECT_LT(set.elements[j - 1], set.elements[j]);
          }
          if (t > 1) {
            EXPECT_EQ(set.without_rank[j], smaller.at(set.mask & ~(SubsetMask{1} << set.elements[j])));
          }
        }
        EXPECT_EQ(rebuilt, set.mask);
        return true;
      });
      EXPECT_EQ(seen.size(), binomial(m, t)) << "m=" << m << " t=" << t;
      smaller = std::move(seen);
    }
  }
}

TEST(SubsetLayers, StopsWhenTheVisitorSaysSo) {
  int visits = 0;
  EXPECT_FALSE(for_each_subset(6, 3, [&](const LayerSubset&) { return ++visits < 5; }));
  EXPECT_EQ(visits, 5);
  EXPECT_TRUE(for_each_subset(6, 3, [](const LayerSubset&) { return true; }));
}

}  // namespace

}  // namespace priced_routes
