// CostMerger: the smallest `cap` routes that cost at most `limit` among
// several cost lists at once, each list shifted by its own amount.
//
// Every dynamic programme over cost lists builds a list from many: all the
// ways into a state, all the routes completed in a step. One merge of all of
// them reads each entry once, where pairwise merges would copy the growing
// result once per source. It goes one of three ways:
//
//   one list:  the list is already sorted with distinct costs: shifted and
//              copied up to the limit and the cap;
//   dense:     the shifted costs span a window of at most kSlotsPerEntry
//              slots per entry (plus kFreeSlots), as with small weights:
//              counts are added into an array indexed by cost and read back
//              in order, O(entries + window);
//   sparse:    otherwise entry by entry from the lists' heads until `cap`
//              routes are out: the lowest head found by a scan while the
//              lists are few (as where a state has a handful of ways in),
//              by a binary heap when they are many (as where thousands of
//              completed routes are gathered): O(entries min(lists, log lists)).
//
// Either way the result is sorted, each cost appears once, and its
// multiplicities add up to at most `cap` (the costliest entry kept is cut to
// fit). merge_saturated goes the same ways with no cap: it keeps every cost
// up to the limit, each count saturated at a ceiling, for lists whose
// counts are only compared with a rank (meeting in the middle), and counts
// its entries without writing them when asked, so that a caller can size
// its store first. CostGather is the front end for callers whose lists do
// not outlive the merge: it copies them in first.
//
// Preconditions: each input is a valid CostList (sorted, distinct costs,
// counts of at least 1); cap and ceiling at most kMostCount, which the
// entries written hold, and fewer than 2^31 inputs, so that the sums of
// counts fit the 64 bits they are taken in. Memory: the dense array (at
// most kSlotsPerEntry times the largest merge's entries plus kFreeSlots
// words, and at most kSaturatedSlots for merge_saturated) and the heads,
// kept between calls.
// Tested in tests/kit/cost_merge_test.cpp against sorting every cost.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/cost_list.h"

namespace priced_routes {

// A cost list of either form (model/cost_list.h), shifted.
template <class Entry>
struct BasicShiftedList {
  std::span<const Entry> list;
  Cost shift = 0;  // added to every cost of `list`
};
using ShiftedList = BasicShiftedList<CostCount>;
using NarrowShiftedList = BasicShiftedList<NarrowCostCount>;

class CostMerger {
 public:
  // The dense way is taken while the window has at most this many slots per entry, plus kFreeSlots.
  static constexpr std::uint64_t kSlotsPerEntry = 4;
  static constexpr std::uint64_t kFreeSlots = 64;
  // The sparse way scans up to this many heads for the lowest, and keeps more in a heap.
  static constexpr std::size_t kScannedHeads = 8;

  // Writes the smallest `cap` routes of all `inputs` that cost at most
  // `limit` from `out` on and returns the entries written: at most the
  // inputs' total entries, which `out` must have room for.
  std::size_t merge(std::span<const ShiftedList> inputs, std::uint64_t cap, Cost limit, CostCount* out);

  // The dense way of merge_saturated is taken within at most this many
  // slots too, so that the array a caller does not count stays small.
  static constexpr std::uint64_t kSaturatedSlots = std::uint64_t{1} << 16;

  // Every route of all `inputs` that costs at most `limit`, each cost's
  // count the sum of its entries' saturated at `ceiling`: for counts that
  // are only compared with something below the ceiling, where no cost may
  // be cut (routes of one cost can pass 2^64 on ties). Writes them from
  // `out` on, or only counts them when `out` is null; returns the entries.
  // The same in narrow entries, whose costs must stay below kNarrowCostEnd,
  // the ceiling at most kNarrowMostCount.
  std::size_t merge_saturated(std::span<const ShiftedList> inputs, std::uint64_t ceiling, Cost limit, CostCount* out);
  std::size_t merge_saturated(std::span<const NarrowShiftedList> inputs, std::uint64_t ceiling, Cost limit,
                              NarrowCostCount* out);
  // Whether a count of the last merge_saturated reached its ceiling.
  bool saturated() const { return saturated_; }

  // The bytes of working space held.
  std::size_t bytes() const { return dense_.capacity() * sizeof(std::uint64_t) + heads_.capacity() * sizeof(Head); }

 private:
  // The next entry of one input, for the sparse way.
  struct Head {
    Cost cost;           // its shifted cost
    std::uint32_t input;
    std::uint32_t entry;
  };

  template <class Entry>
  std::size_t saturated_merge(std::span<const BasicShiftedList<Entry>> inputs, std::uint64_t ceiling, Cost limit,
                              Entry* out);
  // The dense and sparse ways; `bound` is the cap, or when kSaturated the ceiling.
  template <bool kSaturated, class Entry>
  std::size_t merge_dense(std::span<const BasicShiftedList<Entry>> inputs, std::uint64_t bound, Cost lowest,
                          Cost highest, Entry* out);
  template <bool kSaturated, class Entry>
  std::size_t merge_sparse(std::span<const BasicShiftedList<Entry>> inputs, std::uint64_t bound, Cost limit,
                           Entry* out);

  std::vector<std::uint64_t> dense_;  // counts by cost - lowest; all zero between calls
  std::vector<Head> heads_;  // the sparse way's inputs that have entries left
  bool saturated_ = false;
};

// Cost lists taken in one at a time, each shifted and cut at a ceiling, and
// merged into one when the caller has them all. The entries are copied in,
// so a list may change (or be the result) once it has been added.
class CostGather {
 public:
  // Starts a new result: only costs up to `ceiling` are kept.
  void reset(Cost ceiling);

  // Takes in the sorted `list` with `shift` added to each of its costs.
  void add(std::span<const CostCount> list, Cost shift);

  // The entries taken in since reset().
  std::size_t size() const { return taken_.size(); }
  std::size_t bytes() const;

  // Sets `out` to the smallest `cap` routes taken in since reset() (`out`
  // may be one of the lists added), then resets with the same ceiling.
  void finish(std::uint64_t cap, CostList& out);

 private:
  Cost ceiling_ = 0;
  CostList taken_;                   // the shifted entries, list after list
  std::vector<std::size_t> starts_;  // where each list taken in begins in taken_
  std::vector<ShiftedList> lists_;   // the lists of taken_, for the merge
  CostList merged_;
  CostMerger merger_;
};

}  // namespace priced_routes
