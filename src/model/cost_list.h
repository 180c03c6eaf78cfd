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

#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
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

using CostList = std::vector<CostCount>;

// The total of the multiplicities.
std::uint64_t total_count(std::span<const CostCount> list);

// The `rank`-th smallest cost (1-based, equal costs counted separately), or
// none when rank < 1 or the list holds fewer routes.
std::optional<Cost> cost_at_rank(std::span<const CostCount> list, std::int64_t rank);

}  // namespace priced_routes
