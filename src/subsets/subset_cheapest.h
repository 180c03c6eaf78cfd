// Subset cheapest: the pass of the subset engine (subset_engine.h) for rank
// 1, the smallest cost of each state (T, u, h) layer by layer. A partial
// route whose cheapest completion (cheapest_completions) costs no less than
// the cheapest complete route found so far, by any thread, is dropped, and
// once a layer keeps none the layers after could only grow from it: the
// pass ends there.
//
// Tested through the engine (tests/subsets/subset_engine_test.cpp).
#pragma once

#include <optional>

#include "kit/memory_budget.h"
#include "kit/progress.h"
#include "model/network.h"
#include "subsets/layer_runner.h"
#include "subsets/subset_graph.h"

namespace priced_routes {

// The most bytes the pass holds: two layers of two costs a state.
double cheapest_pass_bytes(int m);

// The cheapest priced route, or none when two layers outgrow the budget or
// the runner stops.
std::optional<Cost> cheapest_priced_route(const SubsetGraph& graph, MemoryBudget& budget, LayerRunner& runner,
                                          const PhaseProgress& progress);

}  // namespace priced_routes
