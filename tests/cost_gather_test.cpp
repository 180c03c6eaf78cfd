// CostGather gives what sorting every shifted cost would, by either method.
#include "cost_gather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace priced_routes {

namespace {

// The smallest `cap` of `costs` that are at most `ceiling`, as a CostList.
CostList smallest(std::vector<Cost>& costs, Cost ceiling, std::uint64_t cap) {
  std::sort(costs.begin(), costs.end());
  CostList list;
  std::uint64_t held = 0;
  for (std::size_t i = 0; i < costs.size() && costs[i] <= ceiling && held < cap; ++i) {
    const Cost cost = costs[i];
    if (!list.empty() && list.back().cost == cost) {
      ++list.back().count;
    } else {
      list.push_back({cost, 1});
    }
    ++held;
  }
  return list;
}

TEST(CostGather, KeepsTheSmallestCostsUnderTheCeilingAndCap) {
  std::mt19937_64 rng(11);
  auto uniform = [&rng](Cost lo, Cost hi) { return std::uniform_int_distribution<Cost>(lo, hi)(rng); };
  CostGather gather;
  CostList out;
  for (int trial = 0; trial < 3000; ++trial) {
    // Narrow cost ranges take the histogram, wide ones the sort.
    const Cost spread = trial % 3 == 0 ? Cost{1} << 40 : uniform(1, 30);
    const Cost ceiling = trial % 4 == 0 ? Cost{1} << 50 : uniform(-spread, 2 * spread);
    const auto cap = static_cast<std::uint64_t>(uniform(1, 40));
    std::vector<CostList> lists(static_cast<std::size_t>(uniform(0, 6)));
    std::vector<Cost> every;
    gather.reset(ceiling);
    for (CostList& list : lists) {
      const Cost shift = uniform(-spread, spread);
      std::vector<Cost> costs(static_cast<std::size_t>(uniform(0, 12)));
      for (Cost& cost : costs) cost = uniform(-spread, spread);
      list = smallest(costs, Cost{1} << 50, 1000);
      for (const Cost cost : costs) every.push_back(cost + shift);
      gather.add(list, shift);
    }
    gather.finish(cap, out);
    ASSERT_EQ(out, smallest(every, ceiling, cap)) << "trial " << trial;
  }
}

TEST(CostGather, MayWriteOverAListItTookIn) {
  CostGather gather;
  CostList list = {{3, 2}, {9, 1}};
  gather.reset(100);
  gather.add(list, 0);
  gather.add(CostList{{4, 5}}, 1);
  gather.finish(4, list);
  EXPECT_EQ(list, (CostList{{3, 2}, {5, 2}}));
  // finish() resets: the next result starts empty.
  gather.finish(4, list);
  EXPECT_TRUE(list.empty());
}

}  // namespace

}  // namespace priced_routes
