// The cost lists meeting in the middle (meet_in_middle.h) keeps of one
// layer: per payload a sorted list of (cost, multiplicity), all end to end,
// and how one layer's lists are made from the layer before.
//
// A payload's list is the merge of runs (sorted lists of the other layer,
// each shifted by the cost of the move), cut at the payload's bound.
// Making a layer goes in three rounds over a ThreadTeam: the runs of each
// chunk of payloads are gathered, a payload with more than slice_entries
// candidates cut into tasks at the quantiles of its longest run; every task
// is merged once to count its entries; then, with the lists' room asked of
// the budget at its exact length, merged again into place. Layers too
// small to pay for threads run on the caller (kSerialPayloads,
// kSerialSlices).
//
// Multiplicities saturate at kCountCap (every rank is below it), so that
// counts compared with a rank are exact below it.
//
// The runs are merged by CostMerger::merge_saturated (kit/cost_merge.h):
// every cost up to the bound kept, counts saturated, and merged once only
// to count the entries, so that the budget is asked for the exact length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "kit/cost_merge.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/cost_list.h"

namespace priced_routes::meet {

inline constexpr std::uint64_t kCountCap = std::uint64_t{1} << 62;  // multiplicities saturate here

inline std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) { return std::min(kCountCap, a + b); }

// Layers of fewer payloads than this gather their runs on one thread, and
// of fewer candidate entries than kSerialSlices slices (slice_entries)
// merge them on one; a middle count of fewer entries counts on one.
inline constexpr std::size_t kSerialPayloads = 4096;
inline constexpr std::size_t kSerialSlices = 2;

// A sorted list of another layer, every cost raised by `shift`.
using SourceRun = ShiftedList;

// One route of cost 0: raised by a completing edge's cost, a completion.
inline constexpr CostCount kOneRoute{0, 1};
inline SourceRun one_route(Cost shift) { return {{&kOneRoute, 1}, shift}; }

// Appends the entries of `list` shifted by `shift` while they stay at or below `bound`.
void append_shifted(std::span<const CostCount> list, Cost shift, Cost bound, std::vector<CostCount>& into);

// The lists of one layer, their bytes held in a SharedBudget while they live.
class Lists {
 public:
  // Appends to `runs` the runs that make payload `payload`'s list and
  // returns the most cost it keeps (below zero: none).
  using Gather = std::function<Cost(std::size_t payload, std::vector<SourceRun>& runs)>;

  explicit Lists(SharedBudget& budget) : budget_(&budget) {}
  Lists(const Lists&) = delete;
  Lists& operator=(const Lists&) = delete;
  Lists(Lists&& other) noexcept { *this = std::move(other); }
  Lists& operator=(Lists&& other) noexcept;
  ~Lists() { release(); }

  std::span<const CostCount> of(std::size_t payload) const {
    return {entries_.get() + starts_[payload], starts_[payload + 1] - starts_[payload]};
  }
  std::size_t payloads() const { return starts_.size() - 1; }
  std::size_t entries() const { return length_; }

  // Makes the lists of `payloads` payloads from `gather`, on up to
  // `threads` of `team`. False past the budget.
  bool make(std::size_t payloads, ThreadTeam& team, unsigned threads, std::size_t slice_entries, const Gather& gather);

  // Turns every list's multiplicities into their running sums (saturated):
  // entry j then counts the routes of the list's first j + 1 costs. For the
  // middle count, which needs them so and would otherwise hold a word more
  // an entry.
  void make_running_sums();

 private:
  void release();

  SharedBudget* budget_ = nullptr;
  std::vector<std::size_t> starts_{0};
  // Left uninitialised when made: the threads that merge into a part of it
  // are the first to touch its pages, so the kernel's zeroing of them is
  // shared too.
  std::unique_ptr<CostCount[]> entries_;
  std::size_t length_ = 0;
  std::size_t held_ = 0;
};

}  // namespace priced_routes::meet
