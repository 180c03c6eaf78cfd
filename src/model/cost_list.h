// CostList: the smallest costs of a set of partial routes, with multiplicities.
//
// Entries are sorted by cost, each cost appears once, and the multiplicities
// add up to at most `cap`: once `cap` routes are held, a costlier one can
// never be among the `cap` smallest, so it is dropped. Engines that add the
// same amount to every route of a group keep one list per group and merge
// lists shifted by that amount (cost_merge.h). With cap = k (at most
// 2^31 - 1) every multiplicity fits 32 bits and the k-th smallest cost of all
// the routes is read off the merged list. Tested in
// tests/model/cost_list_test.cpp.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "model/network.h"

namespace priced_routes {

// Twelve bytes, packed: lists of these are most of what the list engines
// hold. A multiplicity fits 32 bits: the lists capped at a rank hold at
// most 2^31 - 1 routes, and those that saturate do so below 2^32.
#pragma pack(push, 4)
struct CostCount {
  Cost cost;
  std::uint32_t count;  // at least 1

  friend bool operator==(const CostCount&, const CostCount&) = default;
};
#pragma pack(pop)
static_assert(sizeof(CostCount) == 12);

// The most a multiplicity holds.
inline constexpr std::uint64_t kMostCount = std::numeric_limits<std::uint32_t>::max();

// The entry of `count` routes of cost `cost`; count at most kMostCount.
inline CostCount cost_count(Cost cost, std::uint64_t count) {
  assert(count <= kMostCount);
  return {cost, static_cast<std::uint32_t>(count)};
}

// Eight bytes: a cost below 2^39 and a multiplicity below 2^24, for lists
// held by the hundred million where neither needs more (meeting in the
// middle on wide weights, whose costs rarely repeat). The fields read and
// write as CostCount's do, so that code over lists serves both.
struct NarrowCostCount {
  std::int64_t cost : 40;
  std::uint64_t count : 24;  // at least 1
};
static_assert(sizeof(NarrowCostCount) == 8);

// The least cost that a NarrowCostCount cannot hold, and the most count it holds.
inline constexpr Cost kNarrowCostEnd = Cost{1} << 39;
inline constexpr std::uint64_t kNarrowMostCount = (std::uint64_t{1} << 24) - 1;

// The narrow entry of `count` routes of cost `cost`, built whole: written to
// memory it is one store, where setting its fields there would first read
// the word it overwrites (and fault a fresh page in twice).
// The cost takes the low 40 bits, as g++ and clang lay the fields out.
inline NarrowCostCount narrow_cost_count(Cost cost, std::uint64_t count) {
  constexpr std::uint64_t kCostBits = (std::uint64_t{1} << 40) - 1;
  return std::bit_cast<NarrowCostCount>((static_cast<std::uint64_t>(cost) & kCostBits) | count << 40);
}

// The most count an entry of either form holds.
template <class Entry>
inline constexpr std::uint64_t kMostCountOf = kMostCount;
template <>
inline constexpr std::uint64_t kMostCountOf<NarrowCostCount> = kNarrowMostCount;

// The entry of `count` routes of cost `cost` in either form; count at most
// what it holds, and a narrow entry's cost below kNarrowCostEnd.
template <class Entry>
Entry entry_of(Cost cost, std::uint64_t count) {
  if constexpr (std::is_same_v<Entry, NarrowCostCount>) {
    assert(count <= kNarrowMostCount && cost < kNarrowCostEnd && cost >= -kNarrowCostEnd);
    return narrow_cost_count(cost, count);
  } else {
    return cost_count(cost, count);
  }
}

using CostList = std::vector<CostCount>;

// The total of the multiplicities.
std::uint64_t total_count(std::span<const CostCount> list);

// The `rank`-th smallest cost (1-based, equal costs counted separately), or
// none when rank < 1 or the list holds fewer routes.
std::optional<Cost> cost_at_rank(std::span<const CostCount> list, std::int64_t rank);

}  // namespace priced_routes
