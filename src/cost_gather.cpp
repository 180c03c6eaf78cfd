#include "cost_gather.h"

#include <algorithm>

namespace priced_routes {

namespace {

// The dense method is chosen while its range is at most this many slots per entry, plus a few.
constexpr std::uint64_t kSlotsPerEntry = 4;
constexpr std::uint64_t kFreeSlots = 64;

}  // namespace

void CostGather::reset(Cost ceiling) {
  ceiling_ = ceiling;
  lists_ = 0;
  taken_.clear();
}

std::size_t CostGather::bytes() const {
  return (taken_.capacity() + scratch_.capacity()) * sizeof(CostCount) + histogram_.capacity() * sizeof(std::uint64_t);
}

void CostGather::add(std::span<const CostCount> list, Cost shift) {
  const auto end = std::partition_point(list.begin(), list.end(),
                                        [&](const CostCount& entry) { return entry.cost + shift <= ceiling_; });
  if (end == list.begin()) return;
  const Cost low = list.front().cost + shift;
  const Cost high = (end - 1)->cost + shift;
  lowest_ = lists_ == 0 ? low : std::min(lowest_, low);
  highest_ = lists_ == 0 ? high : std::max(highest_, high);
  ++lists_;
  for (auto entry = list.begin(); entry != end; ++entry) taken_.push_back({entry->cost + shift, entry->count});
}

void CostGather::finish(std::uint64_t cap, CostList& out) {
  const auto range = static_cast<std::uint64_t>(highest_ - lowest_) + 1;
  if (lists_ > 1 && range <= kSlotsPerEntry * taken_.size() + kFreeSlots) {
    // Counting sort: the histogram's slots in order become the entries, up to the cap.
    histogram_.assign(range, 0);
    for (const CostCount& entry : taken_) histogram_[static_cast<std::size_t>(entry.cost - lowest_)] += entry.count;
    taken_.clear();
    std::uint64_t held = 0;
    for (std::size_t slot = 0; slot < range && held < cap; ++slot) {
      if (histogram_[slot] == 0) continue;
      taken_.push_back({lowest_ + static_cast<Cost>(slot), histogram_[slot]});
      held += histogram_[slot];
    }
  } else if (lists_ > 1) {
    std::sort(taken_.begin(), taken_.end(), [](const CostCount& a, const CostCount& b) { return a.cost < b.cost; });
  }
  // Now in order: merging into nothing joins equal costs and applies the cap.
  out.clear();
  merge_shifted(out, taken_, 0, cap, scratch_);
  reset(ceiling_);
}

}  // namespace priced_routes
