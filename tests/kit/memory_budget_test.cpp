// The byte budget the counting engines decline at, and the packed cost lists
// that grow within it.
#include "kit/memory_budget.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/packed_lists.h"

namespace priced_routes {

namespace {

// Growth is charged as the bytes held now plus the new buffer, because a vector fills the new
// buffer before it frees the old one. The capacity goes from 0 to 64 to 128 words, and the step to
// 256 is refused.
TEST(MemoryBudget, CountsTheOldBufferWhileAStoreGrows) {
  std::vector<std::uint64_t> store;
  const std::size_t other = 1000;  // bytes held elsewhere
  auto held = [&] { return other + store.capacity() * sizeof(std::uint64_t); };
  // The limit is 1000 + 512 + 1024 = 2536 bytes, exactly what doubling from 64 to 128 words needs,
  // so that step also shows that reaching the limit is allowed.
  MemoryBudget budget(other + 64 * 8 + 128 * 8);
  ASSERT_TRUE(reserve_within(store, 10, budget, held));  // the smallest buffer: 64 words
  EXPECT_EQ(store.capacity(), 64u);
  store.resize(64);
  EXPECT_TRUE(reserve_within(store, 0, budget, held));  // no growth, nothing asked
  ASSERT_TRUE(reserve_within(store, 1, budget, held));  // doubled, the old and the new alive at once
  EXPECT_EQ(store.capacity(), 128u);
  EXPECT_EQ(budget.peak(), other + 64 * 8 + 128 * 8);
  store.resize(128);
  // Now 1000 + 1024 bytes are held and the next buffer would take 2048: 4072 in all against 2536.
  EXPECT_FALSE(reserve_within(store, 1, budget, held));
  EXPECT_EQ(store.capacity(), 128u);  // declined before allocating
  EXPECT_EQ(budget.peak(), other + 128 * 8 + 256 * 8);  // what was asked for
}

// append closes its list itself, so close(0) adds an empty second list and close(3) takes in the
// three entries written through end().
TEST(PackedLists, HoldsListsEndToEnd) {
  PackedLists lists;
  MemoryBudget budget(1 << 20);
  auto held = [&] { return lists.bytes(); };
  ASSERT_TRUE(lists.reserve(3, 5, budget, held));
  lists.append(CostList{{1, 2}, {4, 1}});
  lists.close(0);
  // Writing through this pointer stays in bounds only because reserve made room for five entries:
  // two are taken and three follow.
  CostCount* out = lists.end();
  out[0] = {7, 1};
  out[1] = {8, 3};
  out[2] = {9, 1};
  lists.close(3);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists.entries(), 5u);
  EXPECT_EQ(CostList(lists[0].begin(), lists[0].end()), (CostList{{1, 2}, {4, 1}}));
  EXPECT_TRUE(lists[1].empty());
  EXPECT_EQ(CostList(lists[2].begin(), lists[2].end()), (CostList{{7, 1}, {8, 3}, {9, 1}}));
  lists.clear();
  EXPECT_EQ(lists.size(), 0u);
  EXPECT_EQ(lists.entries(), 0u);
  EXPECT_GT(lists.bytes(), 0u);  // the room stays for the next layer

  // The limit equals what is already held, so any growth at all passes it.
  MemoryBudget tight(lists.bytes());
  EXPECT_FALSE(lists.reserve(0, 1000, tight, held));
}

// Each limit gives three quarters of itself less what counts against it: mapped bytes for the
// address space, resident bytes for the cgroup and physical memory. The least result wins, capped
// by the default and never below 0. In the cgroup row the address space leaves 768 - 100 = 668 MiB
// and the cgroup 192 - 10 = 182.
TEST(MemoryBudget, FollowsTheLeastLimitOfTheProcess) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Row {
    const char* name;
    MemoryLimits limits;
    std::size_t expected;
  };
  const Row rows[] = {
      {"no limits", {}, kDefaultMemoryBudget},
      {"limits above the default", {.address_space = 8192 * kMiB, .physical = 64 * 1024 * kMiB, .mapped = 100 * kMiB},
       kDefaultMemoryBudget},
      {"address space less what is mapped", {.address_space = 64 * kMiB, .mapped = 6 * kMiB, .resident = 3 * kMiB},
       42 * kMiB},
      {"the cgroup less what is resident",
       {.address_space = 1024 * kMiB, .cgroup = 256 * kMiB, .mapped = 100 * kMiB, .resident = 10 * kMiB}, 182 * kMiB},
      {"physical memory less what is resident", {.physical = 512 * kMiB, .resident = 84 * kMiB}, 300 * kMiB},
      {"held beyond the share", {.address_space = 64 * kMiB, .mapped = 60 * kMiB}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(memory_budget_within(row.limits), row.expected);
  }
  // The stacks of the helper threads to come leave the address space's
  // share, and only that; only those that fit in half of it start.
  const MemoryLimits stacks{.address_space = 256 * kMiB, .physical = 256 * kMiB, .mapped = 12 * kMiB,
                            .thread_stack = 8 * kMiB, .resident = 4 * kMiB};
  // Half of 256 is 128, and (128 - 12) / 8 is 14.5, so 14 whole stacks fit.
  EXPECT_EQ(helper_threads_within(stacks, 14), 14u);
  EXPECT_EQ(memory_budget_within(stacks, kDefaultMemoryBudget, 15), 68 * kMiB);  // 192 - 12 - 14 * 8
  EXPECT_EQ(memory_budget_within(stacks, 50 * kMiB, 15), 50 * kMiB);
  const MemoryLimits tight{.address_space = 16 * kMiB, .mapped = 6 * kMiB, .thread_stack = 2 * kMiB};
  EXPECT_EQ(helper_threads_within(tight, 14), 1u);                                 // (8 - 6) / 2
  EXPECT_EQ(memory_budget_within(tight, kDefaultMemoryBudget, 15), 4 * kMiB);      // 12 - 6 - 2
  // The 9 MiB mapped already pass half of 16, so the count stops at 0 instead of going negative.
  EXPECT_EQ(helper_threads_within({.address_space = 16 * kMiB, .mapped = 9 * kMiB, .thread_stack = 2 * kMiB}, 14), 0u);
  // Without an address-space limit the stacks are charged to nothing.
  EXPECT_EQ(memory_budget_within({.physical = 256 * kMiB, .thread_stack = 8 * kMiB}, kDefaultMemoryBudget, 15),
            192 * kMiB);
  // The real limits differ by machine, so only the bounds are checked.
  const std::size_t here = memory_budget_within(this_process_memory_limits());
  EXPECT_GT(here, 0u);
  EXPECT_LE(here, kDefaultMemoryBudget);
}

TEST(MemoryBudget, ReadsCgroupLimits) {
  EXPECT_EQ(parse_cgroup_memory_limit("max\n"), std::nullopt);
  EXPECT_EQ(parse_cgroup_memory_limit("9223372036854771712\n"), std::nullopt);  // v1: no limit
  EXPECT_EQ(parse_cgroup_memory_limit(""), std::nullopt);
  // Trailing letters void the whole text; it is not read as 12.
  EXPECT_EQ(parse_cgroup_memory_limit("12k\n"), std::nullopt);
  EXPECT_EQ(parse_cgroup_memory_limit("536870912\n"), std::size_t{536870912});
  EXPECT_EQ(parse_cgroup_memory_limit("4096"), std::size_t{4096});
}

}  // namespace

}  // namespace priced_routes
