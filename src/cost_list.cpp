/*
 * Merges two ascending cost lists under a cap on total multiplicity, sums a list's multiplicities,
 * and finds the cost at a 1-based rank.
 */
#include "cost_list.h"

#include <algorithm>

namespace priced_routes {

void merge_shifted(CostList& into, std::span<const CostCount> source, Cost shift, std::uint64_t cap,
                   CostList& scratch) {
  scratch.clear();
  std::uint64_t held = 0;
  auto take = [&](Cost cost, std::uint64_t count) {
    // With 2 held at cost 5 and a cap of 5, 4 more at cost 5 are cut to 3 and join the last entry.
    count = std::min(count, cap - held);
    if (!scratch.empty() && scratch.back().cost == cost) {
      scratch.back().count += count;
    } else {
      scratch.push_back({cost, count});
    }
    held += count;
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (held < cap && (i < into.size() || j < source.size())) {
    if (j == source.size() || (i < into.size() && into[i].cost <= source[j].cost + shift)) {
      take(into[i].cost, into[i].count);
      ++i;
    } else {
      take(source[j].cost + shift, source[j].count);
      ++j;
    }
  }
  // `into` is read up to here, so the result grows in `scratch`, which `source` must not view.
  into.swap(scratch);
}

std::uint64_t total_count(std::span<const CostCount> list) {
  std::uint64_t total = 0;
  for (const CostCount& entry : list) total += entry.count;
  return total;
}

std::optional<Cost> cost_at_rank(std::span<const CostCount> list, std::int64_t rank) {
  if (rank < 1) return std::nullopt;
  auto left = static_cast<std::uint64_t>(rank);
  for (const CostCount& entry : list) {
    if (left <= entry.count) return entry.cost;
    // In {3 twice, 7 once}, rank 3 leaves 1 here and gives 7; rank 4 runs off the end.
    left -= entry.count;
  }
  return std::nullopt;
}

}  // namespace priced_routes
