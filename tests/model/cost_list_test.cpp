/*
 * Checks how ranks map to costs in a counted list, and that the narrow entry gives back the costs
 * and counts put into it.
 */
#include "model/cost_list.h"

#include <gtest/gtest.h>

namespace priced_routes {

namespace {

// Ranks start at 1 and run through the counts: 5 takes ranks 1 and 2, 7 takes rank 3.
TEST(CostList, RanksCountEqualCostsSeparately) {
  const CostList list = {{5, 2}, {7, 1}};
  EXPECT_EQ(total_count(list), 3u);
  EXPECT_EQ(cost_at_rank(list, 0), std::nullopt);
  EXPECT_EQ(cost_at_rank(list, 1), 5);
  EXPECT_EQ(cost_at_rank(list, 2), 5);
  EXPECT_EQ(cost_at_rank(list, 3), 7);
  EXPECT_EQ(cost_at_rank(list, 4), std::nullopt);
}

TEST(NarrowCostCount, HoldsEveryCostAndCountItIsMeantFor) {
  struct Case {
    Cost cost;
    std::uint64_t count;
  };
  // The last cost is 48 edges of the largest 32-bit weight, 103079215056.
  const Case cases[] = {{0, 1}, {-5, 7}, {kNarrowCostEnd - 1, kNarrowMostCount}, {-kNarrowCostEnd, 1}, {48LL * 2147483647, 1 << 23}};
  for (const Case& c : cases) {
    const NarrowCostCount entry = entry_of<NarrowCostCount>(c.cost, c.count);
    EXPECT_EQ(entry.cost, c.cost) << c.cost << " x " << c.count;
    EXPECT_EQ(entry.count, c.count) << c.cost << " x " << c.count;
  }
}

}  // namespace

}  // namespace priced_routes
