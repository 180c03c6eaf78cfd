// The middle count of meeting in the middle (meet_in_middle.h): how many
// priced routes cost at most t, from the lists of both sides at the layer
// where they met and the routes completed before it.
//
// Per payload the forward entries a and the backward entries b pair into
// routes of cost a + b (each payload's partial route and completion join
// into one route, and every route splits at the middle one way, so nothing
// is counted twice). With the backward multiplicities turned into their
// running sums in place (Lists::make_running_sums), the pairs at or below t
// are counted by two pointers over the sorted lists: O(entries) a count,
// the forward lists cut into tasks of slice_entries shared over a
// ThreadTeam, so that the bisection on t can ask many times. Memory: the
// tasks, asked of the budget (the sums take no room of their own).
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

// The routes at or below t among the pairs of each middle payload and the
// routes completed before the middle.
class MiddleCount {
 public:
  // The tasks are asked of the budget of `spares` first (dropping them
  // where it has no room for both); ready() is false when it does not
  // allow them. `backward`'s multiplicities become their running sums.
  MiddleCount(const Lists& forward, Lists& backward, std::vector<CostCount> completed, ThreadTeam& team,
              std::size_t slice_entries, SpareEntries& spares);
  MiddleCount(const MiddleCount&) = delete;
  MiddleCount& operator=(const MiddleCount&) = delete;
  ~MiddleCount() { budget_.release(held_); }

  bool ready() const { return ready_; }

  // The routes at or below t, saturated at kCountCap.
  std::uint64_t at_most(Cost t) const;

 private:
  struct Task {
    std::span<const CostCount> a;  // a run of a forward list
    std::span<const CostCount> b;  // its payload's backward list, its counts the running sums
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
};

}  // namespace priced_routes::meet
