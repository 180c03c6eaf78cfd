#include "model/cost_list.h"

#include <gtest/gtest.h>

namespace priced_routes {

namespace {

TEST(CostList, RanksCountEqualCostsSeparately) {
  const CostList list = {{5, 2}, {7, 1}};
  EXPECT_EQ(total_count(list), 3u);
  EXPECT_EQ(cost_at_rank(list, 0), std::nullopt);
  EXPECT_EQ(cost_at_rank(list, 1), 5);
  EXPECT_EQ(cost_at_rank(list, 2), 5);
  EXPECT_EQ(cost_at_rank(list, 3), 7);
  EXPECT_EQ(cost_at_rank(list, 4), std::nullopt);
}

}  // namespace

}  // namespace priced_routes
