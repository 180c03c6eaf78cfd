// The state graph meeting in the middle (meet_in_middle.h) walks: the
// states of every layer of the frontier plan, the moves between them both
// ways, and per payload (a state and the value of its half-price bit) the
// least cost of a prefix from node 1 and of a completion to node n.
//
//   layer i   payload 2s + bit      layer i + 1
//   state s --skip[s]------------> state skip[s]      (the step's edge skipped)
//           --take[s]------------> state take[s]      (taken), or kCompletes
//   into_start[t]..into_start[t+1] in `into`: 2s + taken, for every move into t
//
// build_layers makes the states and moves, in an unordered_map per layer,
// and sizes the least costs (all kNoCost but the empty prefix of layer 0);
// find_least_costs fills them in. The two are apart so that a shared layer
// builder can take build_layers' place with nothing else changed: it must
// fill skip, take, into_start and into as below, size least_prefix and
// least_completion, and count what it holds in the budget.
//
// Memory: about 40 bytes a state with its least costs, 4 a move in; the
// next layer's index while a layer is built (asked of the budget first).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "kit/deadline.h"
#include "kit/memory_budget.h"
#include "model/cost_list.h"
#include "model/frontier_plan.h"

namespace priced_routes::meet {

inline constexpr Cost kNoCost = std::numeric_limits<Cost>::max() / 4;  // no prefix or completion; sums stay finite
inline constexpr std::int32_t kDropped = -1;    // a move that drops every partial route
inline constexpr std::int32_t kCompletes = -2;  // taking the edge completes the route

// The moves of one layer's states into the next, and the moves into each
// state from the layer before (a source state times two, plus 1 for taking).
struct Layer {
  std::vector<std::int32_t> skip;  // per state: the state after skipping the step's edge, or kDropped
  std::vector<std::int32_t> take;  // the same for taking it, or kDropped or kCompletes
  std::vector<std::uint32_t> into_start;  // per state and one more: where its moves in start in `into`
  std::vector<std::uint32_t> into;
  std::vector<Cost> least_prefix;      // per payload (state times two, plus the bit)
  std::vector<Cost> least_completion;  // the same
  std::size_t states() const { return least_prefix.size() / 2; }
};

// The states of every layer of `plan` (at most kMaxFrontierMovesWidth wide,
// frontier_moves.h) and their moves: plan.steps.size() + 1 layers, the last
// with no moves out; the least costs sized as above. False past the budget
// or the deadline.
bool build_layers(const FrontierPlan& plan, SharedBudget& budget, const Deadline* deadline, std::vector<Layer>& layers);

// The least prefix (forwards) and least completion (backwards) of every
// payload of layers made by build_layers; kNoCost where there is none.
void find_least_costs(const FrontierPlan& plan, std::vector<Layer>& layers);

}  // namespace priced_routes::meet
