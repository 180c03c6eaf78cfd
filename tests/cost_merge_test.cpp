#include "cost_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace priced_routes {

namespace {

// The smallest `cap` of `costs` that are at most `limit`, as a cost list.
CostList smallest(std::vector<Cost> costs, std::uint64_t cap, Cost limit) {
  std::sort(costs.begin(), costs.end());
  CostList list;
  for (std::size_t held = 0; held < costs.size() && held < cap; ++held) {
    const Cost cost = costs[held];
    if (cost > limit) break;
    if (!list.empty() && list.back().cost == cost) {
      ++list.back().count;
    } else {
      list.push_back({cost, 1});
    }
  }
  return list;
}

TEST(CostMerger, KeepsTheSmallestUpToTheCapAndLimit) {
  // Costs one apart take the dense way, costs 10^5 apart the sparse way
  // (both with repeated costs, so that the costliest entry kept is cut);
  // one list alone is copied.
  std::mt19937_64 rng(11);
  CostMerger merger;
  for (int trial = 0; trial < 3000; ++trial) {
    const Cost step = trial % 2 == 0 ? 1 : 100000;
    const std::uint64_t cap = rng() % 20 + 1;
    const Cost limit = trial % 3 == 0 ? std::numeric_limits<Cost>::max() : static_cast<Cost>(rng() % 12) * step;
    std::vector<CostList> lists(rng() % 4 + 1);
    std::vector<ShiftedList> inputs;
    std::vector<Cost> all;
    for (CostList& list : lists) {
      std::vector<Cost> costs(rng() % 12);
      for (Cost& cost : costs) cost = static_cast<Cost>(rng() % 8) * step;
      list = smallest(costs, cap, std::numeric_limits<Cost>::max());
      const Cost shift = static_cast<Cost>(rng() % 5) * step;
      inputs.push_back({list, shift});
      for (const CostCount& entry : list) all.insert(all.end(), entry.count, entry.cost + shift);
    }
    CostList merged(all.size() + 1);
    merged.resize(merger.merge(inputs, cap, limit, merged.data()));
    ASSERT_EQ(merged, smallest(all, cap, limit)) << "trial " << trial;
  }
}

TEST(CostMerger, CountsOfManyListsAddUpBeyond32Bits) {
  // Caps as large as ranks go: 2^31 - 1 routes of one cost from each list.
  constexpr std::uint64_t kCap = 2147483647;
  const CostList list = {{4, kCap}};
  const std::vector<ShiftedList> inputs = {{list, 0}, {list, 0}, {list, 1}};
  CostMerger merger;
  CostList merged(3);
  merged.resize(merger.merge(inputs, 3 * kCap, std::numeric_limits<Cost>::max(), merged.data()));
  EXPECT_EQ(merged, (CostList{{4, 2 * kCap}, {5, kCap}}));
}

}  // namespace

}  // namespace priced_routes
