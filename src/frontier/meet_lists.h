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
// Entries are CostCount or, where every cost stays below kNarrowCostEnd,
// NarrowCostCount: two thirds of the bytes, the king grids of 4x10 with
// weights to 2^31 - 1 at k = 2^31 - 1 held within the memory ceiling, and
// less to move through memory. Multiplicities saturate at kCountCapOf
// (every rank is below the wide one), so that counts compared with a rank
// are exact below it; a list that reached the narrow one says so
// (Lists::saturated), for its run to start again in wide entries where
// that cap is below the rank.
//
// The runs are merged by CostMerger::merge_saturated (kit/cost_merge.h):
// every cost up to the bound kept, counts saturated, and merged once only
// to count the entries, so that the budget is asked for the exact length.
//
// A list's entries lie in a mapping of their own (mapped_array.h), which a
// list done with them leaves to the next lists of the run (SpareEntries):
// the threads that merge write over pages already touched, where fresh
// pages for every layer of every pass cost a fault and a page of zeros
// each (king 4x10 with weights to 2^31 - 1, k = 2^31 - 1: 5.6e5 faults, a
// third of the run's time on one thread). A spare is only kept while the
// budget has room for it beside the lists that live.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "frontier/mapped_array.h"
#include "kit/cost_merge.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/cost_list.h"

namespace priced_routes::meet {

// The counts of the middle saturate here, above every rank, and
// multiplicities at kCountCapOf<Entry>.
inline constexpr std::uint64_t kCountCap = kMostCount;
template <class Entry>
inline constexpr std::uint64_t kCountCapOf = kMostCountOf<Entry>;

inline std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) { return std::min(kCountCap, a + b); }

// Layers of fewer payloads than this gather their runs on one thread, and
// of fewer candidate entries than kSerialSlices slices (slice_entries)
// merge them on one; a middle count of fewer entries counts on one.
inline constexpr std::size_t kSerialPayloads = 4096;
inline constexpr std::size_t kSerialSlices = 2;

// A sorted list of another layer, every cost raised by `shift`.
template <class Entry>
using SourceRun = BasicShiftedList<Entry>;

// One route of cost 0: raised by a completing edge's cost, a completion.
template <class Entry>
inline constexpr Entry kOneRoute{0, 1};
template <class Entry>
SourceRun<Entry> one_route(Cost shift) {
  return {{&kOneRoute<Entry>, 1}, shift};
}

// Appends the entries of `list` shifted by `shift` while they stay at or below `bound`.
template <class Entry>
void append_shifted(std::span<const Entry> list, Cost shift, Cost bound, std::vector<CostCount>& into) {
  for (const Entry& entry : list) {
    if (entry.cost + shift > bound) break;
    into.push_back(cost_count(entry.cost + shift, entry.count));
  }
}

// The mappings of list entries that a run's lists are done with, their
// bytes still held in the run's budget, for the lists made next.
template <class Entry>
class SpareEntries {
 public:
  explicit SpareEntries(SharedBudget& budget) : budget_(budget) {}
  SpareEntries(const SpareEntries&) = delete;
  SpareEntries& operator=(const SpareEntries&) = delete;
  ~SpareEntries() { drop(); }

  // Moves into `entries` (holding nothing) the spare best for `count`
  // entries: the least that holds them, else the largest (grown in place
  // of a fresh one, it keeps the pages it has).
  void take(MappedArray<Entry>& entries, std::size_t count);
  // Keeps the mapping of `entries`, which then holds nothing; where every
  // slot is taken, the smallest mapping of them all is unmapped.
  void give_back(MappedArray<Entry>& entries);
  // Makes `entries` (holding nothing) hold `count` entries to write over:
  // in the spare best for them, else, past the budget with the spares
  // kept, in a fresh mapping. False when even without them it has no room.
  bool fit(MappedArray<Entry>& entries, std::size_t count);
  // Every spare unmapped, its bytes given back to the budget.
  void drop();
  // Asks the budget for `bytes`, the spares dropped first where it has no
  // room for them beside: false when even then it has none.
  bool grow(std::size_t bytes) {
    if (budget_.grow(bytes)) return true;
    drop();
    return budget_.grow(bytes);
  }

  SharedBudget& budget() { return budget_; }

 private:
  SharedBudget& budget_;
  // As many as a pass's lists that live at once (the two of the side that
  // moves, one of the other), and one more.
  std::array<MappedArray<Entry>, 4> spare_;
};

// The lists of one layer, their bytes held in a SharedBudget while they live.
template <class Entry>
class Lists {
 public:
  // Appends to `runs` the runs that make payload `payload`'s list and
  // returns the most cost it keeps (below zero: none).
  using Gather = std::function<Cost(std::size_t payload, std::vector<SourceRun<Entry>>& runs)>;

  explicit Lists(SpareEntries<Entry>& spares) : spares_(&spares) {}
  Lists(const Lists&) = delete;
  Lists& operator=(const Lists&) = delete;
  Lists(Lists&& other) noexcept { *this = std::move(other); }
  Lists& operator=(Lists&& other) noexcept;
  ~Lists() { release(); }

  std::span<const Entry> of(std::size_t payload) const {
    return {entries_.data() + starts_[payload], starts_[payload + 1] - starts_[payload]};
  }
  std::size_t payloads() const { return starts_.size() - 1; }
  std::size_t entries() const { return entries_.size(); }
  // Whether a multiplicity reached kCountCapOf<Entry>.
  bool saturated() const { return saturated_; }

  // Makes the lists of `payloads` payloads from `gather`, on up to
  // `threads` of `team`. False past the budget.
  bool make(std::size_t payloads, ThreadTeam& team, unsigned threads, std::size_t slice_entries, const Gather& gather);

 private:
  void release();

  SpareEntries<Entry>* spares_ = nullptr;
  std::vector<std::size_t> starts_{0};
  std::size_t held_ = 0;  // of starts_; the entries' mapping asks for its own bytes
  bool saturated_ = false;
  // Not written when made but by the threads that merge into it: where its
  // pages are fresh, the kernel's zeroing of them is shared too.
  MappedArray<Entry> entries_;
};

}  // namespace priced_routes::meet
