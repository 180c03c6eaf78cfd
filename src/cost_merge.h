// CostMerger: the smallest `cap` costs up to `limit` of several cost lists
// at once, each list shifted by its own amount (the many-list form of
// merge_shifted, with a ceiling on the costs kept).
//
// When the shifted costs span a window not much wider than the entries they
// hold (small weights, as on grids with weights up to ten), counts are added
// into a dense array indexed by cost and read back in order; otherwise the
// lists' heads are compared one entry at a time. Either way the result is
// sorted, each cost appears once, and its multiplicities add up to at most
// `cap` (the costliest entry kept is cut to fit).
//
// Preconditions: each input is a valid CostList (sorted, distinct costs),
// with at most `cap` routes, and cap < 2^63 / inputs so that sums of counts
// fit 64 bits. Time: O(entries + window) dense, O(entries * lists) otherwise.
// Memory: the dense array, at most four times the largest merge's entries
// plus 64 words, kept between calls. Tested in tests/cost_merge_test.cpp
// against repeated merge_shifted.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cost_list.h"

namespace priced_routes {

struct ShiftedList {
  std::span<const CostCount> list;
  Cost shift = 0;  // added to every cost of `list`
};

class CostMerger {
 public:
  // Writes the smallest `cap` routes of all `inputs` that cost at most
  // `limit` from `out` on and returns the entries written: at most the
  // inputs' total entries, which `out` must have room for.
  std::size_t merge(std::span<const ShiftedList> inputs, std::uint64_t cap, Cost limit, CostCount* out);

  // The bytes of working space held.
  std::size_t bytes() const { return dense_.capacity() * sizeof(std::uint64_t); }

 private:
  std::vector<std::uint64_t> dense_;  // counts by cost - lowest; all zero between calls
  std::vector<std::size_t> heads_;    // per input, its next entry, for the sparse merge
};

}  // namespace priced_routes
