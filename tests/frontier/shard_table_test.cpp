// The frontier counter's storage: a MappedArray keeps what it holds while
// it grows (or shrinks), gives back exactly what it unmaps, and keeps its
// mapping when cleared; a ShardTable sums the counts of each key as a map would, across
// the rebuilds of its index, and declines once its budget is spent.
#include "frontier/shard_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>

#include "frontier/mapped_array.h"

namespace priced_routes {

namespace {

TEST(MappedArray, GrowsAndReleasesWithinItsBudget) {
  MemoryBudget limit(std::size_t{1} << 30);
  SharedBudget budget(limit);
  MappedArray<std::uint64_t> array;
  constexpr std::size_t kCount = std::size_t{3} << 20;  // 24 MiB: grown many times
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_TRUE(array.push_back(i * 7, budget));
  const std::size_t mapped = budget.held();
  EXPECT_GE(mapped, kCount * sizeof(std::uint64_t));
  EXPECT_LT(mapped, kCount * sizeof(std::uint64_t) * 5 / 4);

  // Released below a third: whole pages given back, the rest still read.
  array.release_below(kCount / 3, budget);
  EXPECT_TRUE(array.partly_released());
  EXPECT_LT(budget.held(), mapped - kCount / 4 * sizeof(std::uint64_t));
  for (std::size_t i = kCount / 2; i < kCount; i += 4099) EXPECT_EQ(array[i], i * 7);
  array.release(budget);
  EXPECT_EQ(budget.held(), 0u);

  // Cleared, it keeps its mapping: filled again, it asks for nothing more.
  for (std::size_t i = 0; i < kCount / 8; ++i) ASSERT_TRUE(array.push_back(i, budget));
  const std::size_t refilled = budget.held();
  array.clear();
  for (std::size_t i = 0; i < kCount / 8; ++i) ASSERT_TRUE(array.push_back(i + 1, budget));
  EXPECT_EQ(budget.held(), refilled);
  EXPECT_EQ(array[kCount / 8 - 1], kCount / 8);
  array.release(budget);
  EXPECT_EQ(budget.held(), 0u);
}

TEST(MappedArray, ArraysGrownSideBySideKeepWhatTheyHold) {
  // Grown in turn, neither can grow in place, so the kernel moves each
  // mapping, past the size where it grows in huge pages too.
  MemoryBudget limit(std::size_t{1} << 30);
  SharedBudget budget(limit);
  std::array<MappedArray<std::uint64_t>, 2> arrays;
  constexpr std::size_t kCount = std::size_t{3} << 21;  // 48 MiB each
  for (std::size_t i = 0; i < kCount; ++i) {
    for (std::size_t a = 0; a < arrays.size(); ++a) ASSERT_TRUE(arrays[a].push_back(i * 2 + a, budget)) << i;
  }
  for (std::size_t i = 0; i < kCount; i += 4099) {
    for (std::size_t a = 0; a < arrays.size(); ++a) EXPECT_EQ(arrays[a][i], i * 2 + a);
  }
  for (MappedArray<std::uint64_t>& array : arrays) array.release(budget);
  EXPECT_EQ(budget.held(), 0u);
}

TEST(MappedArray, ResizedForOverwriteKeepsItsPagesAndAsksForWhatItMaps) {
  MemoryBudget limit(std::size_t{64} << 20);
  SharedBudget budget(limit);
  MappedArray<std::uint64_t> array;
  constexpr std::size_t kCount = std::size_t{1} << 20;  // 8 MiB: in huge pages once grown past it
  ASSERT_TRUE(array.resize_for_overwrite(kCount, budget));
  ASSERT_EQ(array.size(), kCount);
  EXPECT_EQ(array[kCount - 1], 0u);  // fresh pages read as zeros
  for (std::size_t i = 0; i < kCount; ++i) array[i] = i * 3;
  EXPECT_EQ(budget.held(), kCount * sizeof(std::uint64_t));

  // Grown and shrunk, it keeps what it held where both sizes hold it.
  ASSERT_TRUE(array.resize_for_overwrite(3 * kCount, budget));
  EXPECT_GE(budget.held(), 3 * kCount * sizeof(std::uint64_t));
  ASSERT_TRUE(array.resize_for_overwrite(kCount / 2 + 1, budget));
  EXPECT_LT(budget.held(), kCount * sizeof(std::uint64_t));
  EXPECT_GE(array.capacity(), kCount / 2 + 1);
  for (std::size_t i = 0; i <= kCount / 2; i += 4099) EXPECT_EQ(array[i], i * 3);

  // Past the budget: refused, nothing changed.
  const std::size_t held = budget.held();
  EXPECT_FALSE(array.resize_for_overwrite(std::size_t{16} << 20, budget));
  EXPECT_EQ(budget.held(), held);
  EXPECT_EQ(array.size(), kCount / 2 + 1);
  EXPECT_EQ(array[kCount / 2], kCount / 2 * 3);

  // Resized to nothing, it holds nothing.
  ASSERT_TRUE(array.resize_for_overwrite(0, budget));
  EXPECT_EQ(array.capacity(), 0u);
  EXPECT_EQ(budget.held(), 0u);
}

TEST(ShardTable, SumsTheCountsOfEachKey) {
  // Two moduli from the first (2^64 and a prime): residues drawn below each.
  using Counts = ResidueCounts<2>;
  std::mt19937_64 random(11);
  const auto residue = [&](std::size_t i) { return i == 0 ? random() : random() % kResidueModuli[1]; };
  MemoryBudget limit(std::size_t{1} << 30);
  SharedBudget budget(limit);
  ShardTable<std::uint64_t, 2> table;
  ASSERT_TRUE(table.start(16, budget));  // far too small: rebuilt many times
  std::map<std::uint64_t, Counts> expected;
  for (int added = 0; added < 300000; ++added) {
    const std::uint64_t key = random() % 100000 * 0x9E3779B97F4A7C15u;
    Counts counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = residue(i % 2);
    const auto [place, fresh] = expected.try_emplace(key, counts);
    if (!fresh) add_counts(place->second, counts, 0);
    table.prefetch(hash_key(key));
    table.prefetch_state(hash_key(key));
    ASSERT_TRUE(table.add(key, hash_key(key), counts, 0, budget));
  }
  ASSERT_EQ(table.size(), expected.size());
  std::map<std::uint64_t, Counts> found;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_TRUE(found.emplace(table.states()[i].key, table.states()[i].counts).second) << "a key twice";
  }
  EXPECT_EQ(found, expected);
  table.release(budget);
  EXPECT_EQ(budget.held(), 0u);
}

TEST(ShardTable, DeclinesOnceItsBudgetIsSpent) {
  // 1 MiB: the index of 1024 slots and a first mapping of 1 MiB do not both fit.
  MemoryBudget limit(std::size_t{1} << 20);
  SharedBudget budget(limit);
  ShardTable<std::uint64_t, 1> table;
  ASSERT_TRUE(table.start(0, budget));
  bool declined = false;
  for (std::uint64_t key = 0; key < 100000 && !declined; ++key) {
    declined = !table.add(key, hash_key(key), ResidueCounts<1>{1, 0}, 0, budget);
  }
  EXPECT_TRUE(declined);
  EXPECT_LE(budget.held(), std::size_t{1} << 20);
  EXPECT_GT(limit.peak(), std::size_t{1} << 20);  // what it asked for when it gave up
  table.release(budget);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace

}  // namespace priced_routes
