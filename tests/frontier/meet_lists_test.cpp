// The spare mappings of meeting in the middle's lists: a list takes the
// least spare that holds it, else the largest; a spare given back to full
// slots pushes out the smallest; and every byte stays counted in the
// budget until dropped.
#include "frontier/meet_lists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace priced_routes::meet {

namespace {

const std::size_t kPageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
// The entries that `pages` pages hold.
std::size_t entries_in(std::size_t pages) { return pages * kPageBytes / sizeof(CostCount); }

TEST(SpareEntries, GivesTheLeastThatHoldsElseTheLargest) {
  struct Case {
    std::string name;
    std::vector<std::size_t> spares;  // pages each
    std::size_t wanted;               // entries
    std::size_t taken;                // pages of the spare taken; 0: none
  };
  const std::vector<Case> cases = {
      {"no spares", {}, 10, 0},
      {"one that holds", {3}, entries_in(2), 3},
      {"the least of those that hold", {8, 2, 5, 3}, entries_in(2) + 1, 3},
      {"exactly full", {1, 2, 4}, entries_in(2), 2},
      {"none holds: the largest", {1, 4, 2}, entries_in(9), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBudget limit(std::size_t{1} << 30);
    SharedBudget budget(limit);
    std::size_t pages = 0;
    {
      SpareEntries<CostCount> spares(budget);
      for (const std::size_t each : c.spares) {
        MappedArray<CostCount> entries;
        ASSERT_TRUE(entries.resize_for_overwrite(entries_in(each), budget));
        spares.give_back(entries);
        EXPECT_EQ(entries.capacity(), 0u);
        pages += each;
      }
      EXPECT_EQ(budget.held(), pages * kPageBytes);  // spares stay counted
      MappedArray<CostCount> taken;
      spares.take(taken, c.wanted);
      EXPECT_EQ(taken.capacity(), entries_in(c.taken));
      taken.release(budget);
      EXPECT_EQ(budget.held(), (pages - c.taken) * kPageBytes);
    }
    EXPECT_EQ(budget.held(), 0u);  // dropped with the spares
  }
}

TEST(SpareEntries, FullSlotsKeepTheLargest) {
  MemoryBudget limit(std::size_t{1} << 30);
  SharedBudget budget(limit);
  SpareEntries<CostCount> spares(budget);
  for (const std::size_t pages : std::vector<std::size_t>{5, 1, 7, 3, 2, 6}) {
    MappedArray<CostCount> entries;
    ASSERT_TRUE(entries.resize_for_overwrite(entries_in(pages), budget));
    spares.give_back(entries);
  }
  EXPECT_EQ(budget.held(), (7 + 6 + 5 + 3) * kPageBytes);
  std::vector<std::size_t> kept;
  for (int i = 0; i < 4; ++i) {
    MappedArray<CostCount> entries;
    spares.take(entries, 1);
    kept.push_back((entries.capacity() * sizeof(CostCount) + kPageBytes - 1) / kPageBytes);
    entries.release(budget);
  }
  EXPECT_EQ(kept, (std::vector<std::size_t>{3, 5, 6, 7}));
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace

}  // namespace priced_routes::meet
