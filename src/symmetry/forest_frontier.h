// The near-complete counter's frontier programme: the tally of one
// component of missing pairs with many linear forests, by a programme over
// its nodes in the order of its plan (forest_frontier_plan.h).
//
// A state is the shape of a partial forest on the frontier, with a tally of
// its forests by (pairs, inner nodes touched):
//
//   slots:   per frontier node, 0 untouched, 1 full (two pairs, or one at
//            node 1 or n), 2 + l an end of the path labelled l
//   labels:  per path, bit 0: it holds node 1, bit 1: it holds node n
//
// A label on two slots is a path between them, on one a path whose other
// end has left. Labels are numbered in order of first use, so equal shapes
// meet in one state. A pair is taken or not; one that gives a node a third
// pair or closes a cycle is cut; one that makes a path from 1 to n is no
// forest of the tally, counted at once as a lone route when it is the
// whole forest. States grow with the width, about 3^width, each with a
// tally of up to 2352 cells; two layers are held.
//
// Why its own states rather than the frontier engines' shared rules for
// partial routes (in frontier/, a peer this layer does not include): those
// follow one fragment from node 1 and one to node n that must end as a
// single route over the network's edges, drop a state whose node leaves
// with a loose end, complete when the two fragments meet, and pack a state
// into one word of at most 25 slots with one count. Here the edges are the
// missing pairs, any number of paths stay open, a path keeps its end on
// the frontier after its other end has left (so a label says which of 1
// and n its path holds, not a fragment's role), a path from 1 to n ends
// the forest instead of completing it, and a state carries a tally by
// pairs and inner nodes touched. The same rules would need a second kind
// of state and move for each of these.
//
// Declines (returns false) past the options' state limit, the budget or
// the deadline (looked at every 1024 states of a pass). Tested against the
// walk cell by cell in tests/symmetry/forest_frontier_test.cpp, in
// tests/symmetry/near_complete_test.cpp and by the fuzzers'
// near-complete-frontier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/memory_budget.h"
#include "symmetry/forest_frontier_plan.h"
#include "symmetry/forest_tally.h"
#include "symmetry/near_complete_options.h"

namespace priced_routes {

// The tally of one component's linear forests by the frontier programme
// over `plan`, added into `tally` (of the shape of the whole network),
// with the lone 1-n paths into `lone`; false past the options' state
// limit, the budget (with `held` bytes held besides) or the deadline.
bool tally_by_frontier(const ForestFrontierPlan& plan, int target, TallyShape whole, const NearCompleteOptions& options,
                       MemoryBudget& budget, std::size_t held, std::vector<std::uint64_t>& tally, SignedCount& lone);

}  // namespace priced_routes
