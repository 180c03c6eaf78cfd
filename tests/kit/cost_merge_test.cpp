// The capped merge gives what sorting every shifted cost would, whichever way
// it takes, both called directly and through the gathering front end; the
// saturated merge keeps every cost, its count saturated, written or counted,
// in wide entries or narrow ones, and tells whether a count saturated.
#include "kit/cost_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace priced_routes {

namespace {

constexpr Cost kNoLimit = std::numeric_limits<Cost>::max();

// The smallest `cap` of `costs` that are at most `limit`, as a cost list.
CostList smallest(std::vector<Cost> costs, std::uint64_t cap, Cost limit) {
  std::sort(costs.begin(), costs.end());
  CostList list;
  for (std::size_t held = 0; held < costs.size() && held < cap && costs[held] <= limit; ++held) {
    if (!list.empty() && list.back().cost == costs[held]) {
      ++list.back().count;
    } else {
      list.push_back({costs[held], 1});
    }
  }
  return list;
}

// How random merges are drawn: costs are multiples of `step` below
// `values * step`, so that a small step takes the dense way and a large one
// the sparse way; one list alone is copied.
struct Shape {
  const char* name;
  Cost step;
  Cost values;
  int max_lists;
  bool negative = false;  // costs and shifts below zero too, as with negated weights
};

TEST(CostMerge, KeepsTheSmallestUpToTheCapAndLimit) {
  const Shape shapes[] = {
      {"dense, repeated costs", 1, 8, 4},
      {"sparse, repeated costs", 100000, 8, 4},
      {"sparse, many lists", 1 << 20, 1000, 40},
      {"negative shifts and costs", 1, 30, 6, true},
      {"one list", 7, 8, 1},
  };
  std::mt19937_64 rng(11);
  auto uniform = [&rng](Cost lo, Cost hi) { return std::uniform_int_distribution<Cost>(lo, hi)(rng); };
  CostMerger merger;
  CostGather gather;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (int trial = 0; trial < 1000; ++trial) {
      const auto cap = static_cast<std::uint64_t>(uniform(1, 40));
      const Cost limit =
          trial % 3 == 0 ? kNoLimit : uniform(shape.negative ? -shape.values : 0, 2 * shape.values) * shape.step;
      std::vector<CostList> lists(static_cast<std::size_t>(uniform(1, shape.max_lists)));
      std::vector<ShiftedList> inputs;
      std::vector<Cost> every;
      gather.reset(limit);
      for (CostList& list : lists) {
        std::vector<Cost> costs(static_cast<std::size_t>(uniform(0, 12)));
        for (Cost& cost : costs) cost = uniform(shape.negative ? -shape.values : 0, shape.values - 1) * shape.step;
        list = smallest(costs, cap, kNoLimit);  // inputs hold at most `cap` routes each
        const Cost shift = uniform(shape.negative ? -5 : 0, 5) * shape.step;
        inputs.push_back({list, shift});
        gather.add(list, shift);
        for (const CostCount& entry : list) every.insert(every.end(), entry.count, entry.cost + shift);
      }
      const CostList expected = smallest(every, cap, limit);
      CostList merged(every.size() + 1);
      merged.resize(merger.merge(inputs, cap, limit, merged.data()));
      ASSERT_EQ(merged, expected) << "trial " << trial;
      CostList gathered;
      gather.finish(cap, gathered);
      ASSERT_EQ(gathered, expected) << "trial " << trial << ", gathered";
    }
  }
}

TEST(CostMerge, SaturatedKeepsEveryCostUpToTheLimit) {
  const Shape shapes[] = {
      {"dense, repeated costs", 1, 8, 4},
      {"sparse, repeated costs", 100000, 8, 4},
      {"sparse, many lists", 1 << 20, 1000, 40},
      {"one list", 7, 8, 1},
      {"costs past 32 bits", Cost{1} << 28, 1000, 8},
  };
  std::mt19937_64 rng(12);
  auto uniform = [&rng](Cost lo, Cost hi) { return std::uniform_int_distribution<Cost>(lo, hi)(rng); };
  CostMerger merger;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (int trial = 0; trial < 500; ++trial) {
      const auto ceiling = static_cast<std::uint64_t>(uniform(1, 30));
      const Cost limit = trial % 3 == 0 ? kNoLimit : uniform(0, 2 * shape.values) * shape.step;
      std::vector<CostList> lists(static_cast<std::size_t>(uniform(1, shape.max_lists)));
      std::vector<ShiftedList> inputs;
      std::vector<Cost> every;
      for (CostList& list : lists) {
        std::vector<Cost> costs(static_cast<std::size_t>(uniform(0, 12)));
        for (Cost& cost : costs) cost = uniform(0, shape.values - 1) * shape.step;
        list = smallest(costs, costs.size(), kNoLimit);
        for (CostCount& entry : list) {
          entry.count = static_cast<std::uint32_t>(std::min(entry.count * static_cast<std::uint64_t>(uniform(1, 9)), ceiling));
        }
        const Cost shift = uniform(0, 5) * shape.step;
        inputs.push_back({list, shift});
        for (const CostCount& entry : list) every.insert(every.end(), entry.count, entry.cost + shift);
      }
      CostList expected = smallest(every, every.size(), limit);
      const bool saturates =
          std::any_of(expected.begin(), expected.end(), [&](const CostCount& entry) { return entry.count >= ceiling; });
      for (CostCount& entry : expected) entry.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.count, ceiling));
      CostList merged(every.size() + 1);
      merged.resize(merger.merge_saturated(inputs, ceiling, limit, merged.data()));
      ASSERT_EQ(merged, expected) << "trial " << trial;
      ASSERT_EQ(merger.saturated(), saturates) << "trial " << trial;
      ASSERT_EQ(merger.merge_saturated(inputs, ceiling, limit, nullptr), expected.size()) << "trial " << trial << ", counted";
      ASSERT_EQ(merger.saturated(), saturates) << "trial " << trial << ", counted";
      // The same in narrow entries.
      std::vector<std::vector<NarrowCostCount>> narrow_lists;
      for (const CostList& list : lists) {
        narrow_lists.emplace_back();
        for (const CostCount& entry : list) narrow_lists.back().push_back(entry_of<NarrowCostCount>(entry.cost, entry.count));
      }
      std::vector<NarrowShiftedList> narrow_inputs;
      for (std::size_t i = 0; i < lists.size(); ++i) narrow_inputs.push_back({narrow_lists[i], inputs[i].shift});
      std::vector<NarrowCostCount> narrow(every.size() + 1);
      narrow.resize(merger.merge_saturated(narrow_inputs, ceiling, limit, narrow.data()));
      CostList widened;
      for (const NarrowCostCount& entry : narrow) widened.push_back(cost_count(entry.cost, entry.count));
      ASSERT_EQ(widened, expected) << "trial " << trial << ", narrow";
      ASSERT_EQ(merger.saturated(), saturates) << "trial " << trial << ", narrow";
    }
  }
}

TEST(CostMerge, CountsOfManyListsAddUpBeyond32Bits) {
  // Counts as large as ranks go: 2^31 - 1 routes of one cost from each
  // list, whose sum passes 2^32 before the cap, the most an entry holds, cuts it.
  constexpr std::uint32_t kRank = 2147483647;
  const CostList list = {{4, kRank}};
  const std::vector<ShiftedList> inputs = {{list, 0}, {list, 0}, {list, 1}};
  CostMerger merger;
  CostList merged(3);
  merged.resize(merger.merge(inputs, kMostCount, kNoLimit, merged.data()));
  EXPECT_EQ(merged, (CostList{{4, 2 * kRank}, {5, 1}}));
  // Saturated, three lists of one cost hold more than an entry can.
  const std::vector<ShiftedList> alike = {{list, 0}, {list, 0}, {list, 0}};
  merged.resize(merger.merge_saturated(alike, kMostCount, kNoLimit, merged.data()));
  EXPECT_EQ(merged, (CostList{{4, kMostCount}}));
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
