// NearCompleteOptions: the near-complete counter's limits, apart from its
// entry points (near_complete.h) so that its parts can read them too.
#pragma once

#include <cstddef>

#include "kit/deadline.h"
#include "kit/memory_budget.h"

namespace priced_routes {

// Components with at most this bound on their forests are walked by
// default, the others taken by the frontier programme: 2^20 subsets take
// a few milliseconds, which the frontier programme would take too.
inline constexpr double kLargestNearCompleteWalk = 1 << 20;

// Past this many states in a layer the frontier programme declines by default.
inline constexpr std::size_t kMaxNearCompleteFrontierStates = std::size_t{1} << 18;

struct NearCompleteOptions {
  double largest_walk = kLargestNearCompleteWalk;  // components past it go to the frontier programme
  std::size_t max_frontier_states = kMaxNearCompleteFrontierStates;  // past it in a layer the counter declines
  std::size_t memory_budget = kDefaultMemoryBudget;  // bytes for the tallies and layers; past it the counter declines
  const Deadline* deadline = nullptr;                // past it the counter declines
};

}  // namespace priced_routes
