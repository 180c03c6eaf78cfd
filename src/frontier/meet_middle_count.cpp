/*
 * Counts routes of cost at most t by pairing, payload by payload, forward and backward entries
 * that sum to t or less, and adding the routes completed earlier. The constructor cuts the forward
 * lists into tasks and lays down running sums of the backward counts; at_most shares those tasks
 * over the team and changes no member, so it can be asked again for another t. Tasks only view the
 * lists of both sides, which must outlive this object, and ready() must be true before a count
 * means anything.
 */
#include "frontier/meet_middle_count.h"

#include <algorithm>

#include "model/uint128.h"

namespace priced_routes::meet {

template <class Entry>
MiddleCount<Entry>::MiddleCount(const Lists<Entry>& forward, const Lists<Entry>& backward,
                                std::vector<CostCount> completed, ThreadTeam& team, std::size_t slice_entries,
                                SpareEntries<Entry>& spares)
    : completed_(std::move(completed)), team_(team), budget_(spares.budget()) {
  std::size_t task_count = 0;
  std::size_t sum_count = 0;
  for (std::size_t q = 0; q < forward.payloads(); ++q) {
    if (forward.of(q).empty() || backward.of(q).empty()) continue;
    task_count += (forward.of(q).size() + slice_entries - 1) / slice_entries;
    sum_count += backward.of(q).size() / kSumStride + 1;
  }
  const std::size_t bytes = task_count * (sizeof(Task) + sizeof(std::uint64_t)) + sum_count * sizeof(std::uint64_t);
  if (!spares.grow(bytes)) return;
  held_ = bytes;
  ready_ = true;
  // Reserved in full because each task keeps a raw pointer into sums_, which a reallocation would
  // leave dangling.
  tasks_.reserve(task_count);
  sums_.reserve(sum_count);
  std::size_t total = 0;
  for (std::size_t q = 0; q < forward.payloads(); ++q) {
    const std::span<const Entry> a = forward.of(q);
    const std::span<const Entry> b = backward.of(q);
    if (a.empty() || b.empty()) continue;
    const std::uint64_t* const sums = sums_.data() + sums_.size();
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (i % kSumStride == 0) sums_.push_back(sum);
      sum += b[i].count;
    }
    // pairs() may start with j == b.size(), so that sum must exist too: 128 entries give sums at
    // 0, 64 and, from here, 128.
    if (b.size() % kSumStride == 0) sums_.push_back(sum);
    for (std::size_t i = 0; i < a.size(); i += slice_entries) {
      tasks_.push_back({a.subspan(i, std::min(slice_entries, a.size() - i)), b, sums});
    }
    total += a.size() + b.size();
  }
  share_ = total >= kSerialSlices * slice_entries;
}

template <class Entry>
std::uint64_t MiddleCount<Entry>::at_most(Cost t) const {
  std::uint64_t total = 0;
  for (const CostCount& entry : completed_) {
    if (entry.cost <= t) total = add_saturated(total, entry.count);
  }
  std::vector<std::uint64_t> counts(tasks_.size());
  // Each task writes only its own slot, so the threads need no lock.
  team_.share(share_ ? team_.size() : 1, tasks_.size(), [&](unsigned, std::size_t i) { counts[i] = pairs(tasks_[i], t); });
  for (const std::uint64_t count : counts) total = add_saturated(total, count);
  return total;
}

template <class Entry>
std::uint64_t MiddleCount<Entry>::pairs(const Task& task, Cost t) const {
  const auto above = [](Cost cost, const Entry& entry) { return cost < entry.cost; };
  // b's first j entries pair with the current a: `routes` of them. The sums
  // of b's counts fit 64 bits, so the routes fall exactly as j does.
  std::size_t j = static_cast<std::size_t>(
      std::upper_bound(task.b.begin(), task.b.end(), t - task.a[0].cost, above) - task.b.begin());
  // For j = 150 this reads the sum of the first 128 entries, and the loop adds entries 128 to 149.
  std::uint64_t routes = task.sums[j / kSumStride];
  for (std::size_t i = j / kSumStride * kSumStride; i < j; ++i) routes += task.b[i].count;
  std::uint64_t total = 0;
  for (const Entry& entry : task.a) {
    while (j > 0 && entry.cost + task.b[j - 1].cost > t) routes -= task.b[--j].count;
    // Costs in a ascend, so no later entry has a partner either.
    if (j == 0) break;
    const Uint128 pairs = static_cast<Uint128>(routes) * entry.count;
    total = pairs >= kCountCap ? kCountCap : add_saturated(total, static_cast<std::uint64_t>(pairs));
  }
  return total;
}

template class MiddleCount<CostCount>;
template class MiddleCount<NarrowCostCount>;

}  // namespace priced_routes::meet
