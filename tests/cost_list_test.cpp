/*
 * Checks merge_shifted against sorting the plain costs on random small lists, then the ranks and
 * total of one fixed list.
 */
#include "cost_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace priced_routes {

namespace {

// The cap counts costs, not entries, so it can cut inside a run: {2, 1, 2} with cap 2 gives {{1,
// 1}, {2, 1}}.
CostList expanded_to_list(std::vector<Cost> costs, std::uint64_t cap) {
  std::sort(costs.begin(), costs.end());
  CostList list;
  for (std::size_t i = 0; i < costs.size() && i < cap; ++i) {
    if (!list.empty() && list.back().cost == costs[i]) {
      ++list.back().count;
    } else {
      list.push_back({costs[i], 1});
    }
  }
  return list;
}

TEST(CostList, MergeKeepsTheSmallestUpToTheCap) {
  std::mt19937 rng(7);
  // Shared by all trials, so nothing one merge leaves here may reach the next result.
  CostList scratch;
  for (int trial = 0; trial < 2000; ++trial) {
    const auto cap = static_cast<std::uint64_t>(rng() % 12 + 1);
    // From -3 to 3; the cast comes first because the remainder is unsigned and 0 - 3 would wrap.
    const Cost shift = static_cast<Cost>(rng() % 7) - 3;
    std::vector<Cost> left(rng() % 10);
    std::vector<Cost> right(rng() % 10);
    // Only eight values, so equal costs are frequent and their counts must add up.
    for (Cost& cost : left) cost = static_cast<Cost>(rng() % 8);
    for (Cost& cost : right) cost = static_cast<Cost>(rng() % 8);

    CostList into = expanded_to_list(left, cap);
    const CostList source = expanded_to_list(right, cap);
    merge_shifted(into, source, shift, cap, scratch);

    std::vector<Cost> all = left;
    std::sort(all.begin(), all.end());
    all.resize(std::min<std::size_t>(all.size(), cap));  // `into` was already cut
    std::vector<Cost> shifted = right;
    std::sort(shifted.begin(), shifted.end());
    shifted.resize(std::min<std::size_t>(shifted.size(), cap));
    for (Cost cost : shifted) all.push_back(cost + shift);
    ASSERT_EQ(into, expanded_to_list(all, cap)) << "trial " << trial;
  }
}

TEST(CostList, RanksCountEqualCostsSeparately) {
  const CostList list = {{5, 2}, {7, 1}};
  EXPECT_EQ(total_count(list), 3u);
  // Ranks start at 1: the two 5s take ranks 1 and 2, the 7 rank 3.
  EXPECT_EQ(cost_at_rank(list, 0), std::nullopt);
  EXPECT_EQ(cost_at_rank(list, 1), 5);
  EXPECT_EQ(cost_at_rank(list, 2), 5);
  EXPECT_EQ(cost_at_rank(list, 3), 7);
  EXPECT_EQ(cost_at_rank(list, 4), std::nullopt);
}

}  // namespace

}  // namespace priced_routes
