// One pass of meeting in the middle (meet_in_middle.h) at a threshold:
// the two sides' cost lists advanced towards each other over the layers
// (meet_layers.h), always the side holding fewer entries, until they meet.
//
// Forward, per payload of a layer, the costs c of the partial routes from
// node 1 with c + (least completion) <= the threshold; backward, the costs
// b of the completions (with the half price still to pay when the bit says
// it is unused) with b + (least prefix) <= it. Routes that complete before
// the middle are gathered apart. Memory: two layers of lists per side at
// most, 8 or 12 bytes an entry (meet_lists.h), and the work of the layer
// being made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "frontier/meet_layers.h"
#include "frontier/meet_lists.h"
#include "kit/deadline.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/frontier_plan.h"

namespace priced_routes::meet {

// What every pass of one run shares.
template <class Entry>
struct Run {
  const FrontierPlan& plan;
  const StateGraph& graph;
  ThreadTeam& team;
  std::size_t slice_entries;
  SpareEntries<Entry>& spares;  // with the budget its lists are held in, for the lists of every pass
  const Deadline* deadline;
  std::uint64_t& entries;  // the list entries made, over all passes
  const std::function<void()>& layer_done;  // called on the caller's thread after each layer step
  bool& saturated;  // set when a list made reached kCountCapOf<Entry>
};

// The lists of both sides at the layer where they met, and the routes
// completed before it.
template <class Entry>
struct Meeting {
  Lists<Entry> forward;
  Lists<Entry> backward;
  std::vector<CostCount> completed;
  std::size_t layer;
};

// One pass at threshold `limit`: what the two sides hold where they meet,
// the completed routes those of at most `limit`. None past the budget or
// the deadline.
template <class Entry>
std::optional<Meeting<Entry>> meet(const Run<Entry>& run, Cost limit);

}  // namespace priced_routes::meet
