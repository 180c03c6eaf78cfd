// Subset estimate: what a run of the subset engine (subset_engine.h) should
// take, from the inner nodes, their edges and twin classes (the count
// pass's plan), the rank, the count when known and the spread of the
// weights, at the rates of rates.h. The count pass is sure; the cheapest
// pass is an upper bound (it ends early wherever the weights let it), and
// the list pass's time and memory depend on how far its bound prunes.
//
// Its threads are worth at most the cores they get here (spread_here,
// kit/estimate.h); its rates are the constants.
//
// Tested through the engine's estimate test and the choice
// (tests/subsets/subset_engine_test.cpp, tests/choice/solver_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kit/estimate.h"
#include "model/wide_count.h"
#include "subsets/rates.h"
#include "subsets/subset_graph.h"

namespace priced_routes {

// The list entries the layers of the list pass hold for rank `rank` (at
// least 2; past the middle, from the top), as foreseen.
struct ListEntries {
  double all = 0;         // over the layers
  double two_layers = 0;  // the most that two layers next to each other hold
};
ListEntries list_pass_entries(const SubsetGraph& graph, double rank,
                              const SubsetEngineRates& rates = kSubsetEngineRates);

// The passes for rank k (k < 1: counting alone) over `graph` on `threads`
// threads (at least 1), within `memory_budget` bytes: kCannot where the
// count pass or the cheapest pass cannot fit. The list pass's bytes are
// not held to the budget, since it prunes.
Estimate subset_passes_estimate(const SubsetGraph& graph, std::int32_t k, unsigned threads,
                                std::optional<WideCount> count, std::size_t memory_budget,
                                const SubsetEngineRates& rates = kSubsetEngineRates);

}  // namespace priced_routes
