// The middle count of meeting in the middle (meet_in_middle.h): how many
// priced routes cost at most t, from the lists of both sides at the layer
// where they met and the routes completed before it.
//
// Per payload the forward entries a and the backward entries b pair into
// routes of cost a + b (each payload's partial route and completion join
// into one route, and every route splits at the middle one way, so nothing
// is counted twice). The pairs at or below t are counted by two pointers
// over the sorted lists, the routes of the backward list up to its pointer
// kept as a sum that falls as the pointer does, and found where a task
// starts from the running sums at every kSumStride-th entry: O(entries) a
// count, the forward lists cut into tasks of slice_entries shared over a
// ThreadTeam, so that the bisection on t can ask many times. Memory: the
// tasks and the running sums (a word for kSumStride entries), asked of the
// budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frontier/meet_lists.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/cost_list.h"

namespace priced_routes::meet {

// The backward lists' running sums are kept at every this many entries.
inline constexpr std::size_t kSumStride = 64;

// The routes at or below t among the pairs of each middle payload and the
// routes completed before the middle.
template <class Entry>
class MiddleCount {
 public:
  // The tasks and sums are asked of the budget of `spares` first (dropping
  // them where it has no room for both); ready() is false when it does
  // not allow them.
  MiddleCount(const Lists<Entry>& forward, const Lists<Entry>& backward, std::vector<CostCount> completed,
              ThreadTeam& team, std::size_t slice_entries, SpareEntries<Entry>& spares);
  MiddleCount(const MiddleCount&) = delete;
  MiddleCount& operator=(const MiddleCount&) = delete;
  ~MiddleCount() { budget_.release(held_); }

  bool ready() const { return ready_; }

  // The routes at or below t, saturated at kCountCap.
  std::uint64_t at_most(Cost t) const;

 private:
  struct Task {
    std::span<const Entry> a;     // a run of a forward list
    std::span<const Entry> b;     // its payload's backward list
    const std::uint64_t* sums;    // entry i: the routes of b's first i * kSumStride entries
  };

  // The pairs of a task at or below t, saturated.
  std::uint64_t pairs(const Task& task, Cost t) const;

  std::vector<CostCount> completed_;
  ThreadTeam& team_;
  SharedBudget& budget_;
  std::size_t held_ = 0;
  bool ready_ = false;
  bool share_ = false;
  std::vector<Task> tasks_;
  std::vector<std::uint64_t> sums_;
};

}  // namespace priced_routes::meet
