/*
 * Reads totals and ranks off a cost list in one linear pass over its multiplicities.
 */
#include "model/cost_list.h"

namespace priced_routes {

std::uint64_t total_count(std::span<const CostCount> list) {
  std::uint64_t total = 0;
  for (const CostCount& entry : list) total += entry.count;
  return total;
}

std::optional<Cost> cost_at_rank(std::span<const CostCount> list, std::int64_t rank) {
  if (rank < 1) return std::nullopt;
  auto left = static_cast<std::uint64_t>(rank);
  // Entries must ascend by cost. With counts 2 and 3, rank 4 leaves 2 after the first entry, so
  // the second cost is returned.
  for (const CostCount& entry : list) {
    if (left <= entry.count) return Cost{entry.cost};  // a copy: the entry is packed, its cost unaligned
    left -= entry.count;
  }
  return std::nullopt;
}

}  // namespace priced_routes
