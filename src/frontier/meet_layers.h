// The state graph meeting in the middle (meet_in_middle.h) walks: the
// states of every layer of the frontier plan, the moves between them both
// ways, and per payload (a state and the value of its half-price bit) the
// least cost of a prefix from node 1 and of a completion to node n.
//
//   layer i   payload 2s + bit      layer i + 1
//   state s --moves[s].skip------> state moves[s].skip   (the step's edge skipped)
//           --moves[s].take------> state moves[s].take   (taken), or kCompletes
//   into_start[t]..into_start[t+1] in `into`: 2s + taken, for every move into t
//
// The states and their moves out are the shared layer builder's
// (frontier_layers.h: a move is a state of the next layer, kNoState or
// kCompletes); build_layers adds the moves into each state and sizes the
// least costs (all kNoCost but the empty prefix of layer 0);
// find_least_costs fills them in.
//
// Memory: the builder's (8 bytes a state for the moves out, the keys of two
// layers while they are built), then about 44 bytes a state with its least
// costs and 4 a move in, all counted in the budget. Tested in
// tests/frontier/meet_layers_test.cpp (the moves both ways agree, the least
// costs are the definition's) and tests/frontier/frontier_states_test.cpp
// (the same states as the other engines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "frontier/frontier_layers.h"
#include "kit/deadline.h"
#include "kit/memory_budget.h"
#include "model/cost_list.h"
#include "model/frontier_plan.h"

namespace priced_routes::meet {

inline constexpr Cost kNoCost = std::numeric_limits<Cost>::max() / 4;  // no prefix or completion; sums stay finite

// A layer is built on a thread per half this many states, and shared only
// from four threads on (LayerThreads, frontier_layers.h), as in the frontier
// engine. The layers of the plans the choice meets in the middle on stay
// below that (at most 24k states on king grids of 7x7, width 9), so they are
// built on the caller; wider plans given to the engine itself share theirs.
inline constexpr std::size_t kMeetSerialStates = std::size_t{1} << 15;

// Whether a move (of Successors) goes to a state of the next layer, not
// dropping every partial route (kNoState) nor completing it (kCompletes).
inline constexpr bool is_state(std::uint32_t move) { return move < kCompletes; }

// The moves into each state of one layer from the layer before (a source
// state times two, plus 1 for taking), and the least costs of its payloads.
struct Layer {
  std::vector<std::uint32_t> into_start;  // per state and one more: where its moves in start in `into`
  std::vector<std::uint32_t> into;
  std::vector<Cost> least_prefix;      // per payload (state times two, plus the bit)
  std::vector<Cost> least_completion;  // the same
  std::size_t states() const { return least_prefix.size() / 2; }
};

struct StateGraph {
  FrontierLayers built;       // the states of every layer and their moves out
  std::vector<Layer> layers;  // plan.steps.size() + 1, the last with no moves out

  // The moves out of layer `layer`'s states, state s at [s].
  const Successors* moves_of(std::size_t layer) const { return built.moves_of(layer); }
};

// The state graph of `plan` (at most kMaxFrontierWidth wide,
// frontier_moves.h), its layers built on `threads`; the least costs sized as
// above. None past the budget or the deadline.
std::optional<StateGraph> build_layers(const FrontierPlan& plan, SharedBudget& budget, const LayerThreads& threads,
                                       const Deadline* deadline);

// The least prefix (forwards) and least completion (backwards) of every
// payload of a graph made by build_layers; kNoCost where there is none.
void find_least_costs(const FrontierPlan& plan, StateGraph& graph);

}  // namespace priced_routes::meet
