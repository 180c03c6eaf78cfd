#include "frontier/meet_middle_count.h"

#include <algorithm>

#include "model/uint128.h"

namespace priced_routes::meet {

MiddleCount::MiddleCount(const Lists& forward, Lists& backward, std::vector<CostCount> completed,
                         ThreadTeam& team, std::size_t slice_entries, SpareEntries& spares)
    : completed_(std::move(completed)), team_(team), budget_(spares.budget()) {
  std::size_t task_count = 0;
  for (std::size_t q = 0; q < forward.payloads(); ++q) {
    if (forward.of(q).empty() || backward.of(q).empty()) continue;
    task_count += (forward.of(q).size() + slice_entries - 1) / slice_entries;
  }
  const std::size_t bytes = task_count * (sizeof(Task) + sizeof(std::uint64_t));
  if (!spares.grow(bytes)) return;
  held_ = bytes;
  ready_ = true;
  backward.make_running_sums();
  tasks_.reserve(task_count);
  std::size_t total = 0;
  for (std::size_t q = 0; q < forward.payloads(); ++q) {
    const std::span<const CostCount> a = forward.of(q);
    const std::span<const CostCount> b = backward.of(q);
    if (a.empty() || b.empty()) continue;
    for (std::size_t i = 0; i < a.size(); i += slice_entries) {
      tasks_.push_back({a.subspan(i, std::min(slice_entries, a.size() - i)), b});
    }
    total += a.size() + b.size();
  }
  share_ = total >= kSerialSlices * slice_entries;
}

std::uint64_t MiddleCount::at_most(Cost t) const {
  std::uint64_t total = 0;
  for (const CostCount& entry : completed_) {
    if (entry.cost <= t) total = add_saturated(total, entry.count);
  }
  std::vector<std::uint64_t> counts(tasks_.size());
  team_.share(share_ ? team_.size() : 1, tasks_.size(), [&](unsigned, std::size_t i) { counts[i] = pairs(tasks_[i], t); });
  for (const std::uint64_t count : counts) total = add_saturated(total, count);
  return total;
}

std::uint64_t MiddleCount::pairs(const Task& task, Cost t) const {
  const auto above = [](Cost cost, const CostCount& entry) { return cost < entry.cost; };
  std::size_t j = static_cast<std::size_t>(
      std::upper_bound(task.b.begin(), task.b.end(), t - task.a[0].cost, above) - task.b.begin());
  std::uint64_t total = 0;
  for (const CostCount& entry : task.a) {
    while (j > 0 && entry.cost + task.b[j - 1].cost > t) --j;
    if (j == 0) break;
    const Uint128 pairs = static_cast<Uint128>(task.b[j - 1].count) * entry.count;
    total = pairs >= kCountCap ? kCountCap : add_saturated(total, static_cast<std::uint64_t>(pairs));
  }
  return total;
}

}  // namespace priced_routes::meet
