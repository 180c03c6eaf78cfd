// CostList: the smallest costs of a set of partial routes, with multiplicities.
//
// Entries are sorted by cost, each cost appears once, and the multiplicities
// add up to at most `cap`: once `cap` routes are held, a costlier one can
// never be among the `cap` smallest, so it is dropped. Engines that add the
// same amount to every route of a group keep one list per group and merge
// lists shifted by that amount (cost_merge.h). With cap = k (at most
// 2^31 - 1) every multiplicity fits 64 bits and the k-th smallest cost of all
// the routes is read off the merged list. Tested in
// tests/model/cost_list_test.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/network.h"

namespace priced_routes {

struct CostCount {
  Cost cost;
  std::uint64_t count;  // at least 1

  friend bool operator==(const CostCount&, const CostCount&) = default;
};

using CostList = std::vector<CostCount>;

// The total of the multiplicities.
std::uint64_t total_count(std::span<const CostCount> list);

// The `rank`-th smallest cost (1-based, equal costs counted separately), or
// none when rank < 1 or the list holds fewer routes.
std::optional<Cost> cost_at_rank(std::span<const CostCount> list, std::int64_t rank);

}  // namespace priced_routes
