// CostGather: the smallest costs of many cost lists at once, each list
// shifted by its own amount, up to a cost ceiling and a total multiplicity.
//
// A dynamic programme that builds one list from many (every way into a
// state, every route completed in a layer) would copy the growing result once
// per source with pairwise merges. Gathering the shifted entries first costs
// one copy each, and the result is read off by the cheaper of
//   dense:   when the costs span a range not much wider than the number of
//            entries, a histogram over that range: O(entries + range);
//   sorted:  otherwise a sort of the entries: O(entries log entries).
// A single list needs neither: it is already in order.
//
// Memory: the entries taken in since the last reset, the histogram, and a
// copy of the result while it is written.
// Tested in tests/cost_gather_test.cpp against sorting every cost.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cost_list.h"

namespace priced_routes {

class CostGather {
 public:
  // Starts a new result: only costs up to `ceiling` are kept.
  void reset(Cost ceiling);

  // Takes in the sorted `list` with `shift` added to each of its costs.
  void add(std::span<const CostCount> list, Cost shift);

  // The entries taken in since reset().
  std::size_t size() const { return taken_.size(); }
  std::size_t bytes() const;

  // Sets `out` to the smallest `cap` costs taken in since reset() (`out` may
  // be one of the lists added), then resets with the same ceiling.
  void finish(std::uint64_t cap, CostList& out);

 private:
  Cost ceiling_ = 0;
  int lists_ = 0;                         // lists that contributed entries since reset()
  CostList taken_;                        // the shifted entries, each list in order
  Cost lowest_ = 0;                       // the smallest shifted cost taken in
  Cost highest_ = 0;                      // the largest shifted cost taken in
  std::vector<std::uint64_t> histogram_;  // the dense method's counts by cost - lowest_
  CostList scratch_;                      // for merge_shifted
};

}  // namespace priced_routes
