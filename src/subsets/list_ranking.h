// List ranking: the pass of the subset engine (subset_engine.h) for a rank
// r > 1, the smallest costs of each state (T, u, h) with their
// multiplicities, r routes at most (CostGather, kit/cost_merge.h), one layer
// of lists (layer_lists.h) read and one written.
//
// Completed routes are gathered by each thread and merged into the r
// smallest once many have gathered and at the end of each layer, under a
// lock, into the one settled list. Once r of them cost at most B, the answer
// is at most B, and a partial cost c at (T, u, h) is dropped when c plus a
// lower bound on its completions from u (cheapest_completions) is B or more;
// once a layer keeps no list entry the pass ends. Every bound is a true one,
// so the answer does not depend on the threads.
//
// Memory: everything the pass holds is counted within one SharedBudget
// (kit/memory_budget.h): each thread holds a Grant for its lists, gathers
// and merges, and asks under the lock only when it must widen it; the pass's
// own grant covers the layer read, the table of the one written and the
// settled list. Each growth is asked first, so the pass declines midway
// rather than allocate past the budget.
//
// Tested through the engine (tests/subsets/subset_engine_test.cpp), at
// many ranks, on any threads and within tight budgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kit/memory_budget.h"
#include "kit/progress.h"
#include "model/network.h"
#include "subsets/layer_runner.h"
#include "subsets/subset_graph.h"

namespace priced_routes {

// The most bytes the pass holds before any entry: two layers of where each
// list begins.
double list_pass_bytes(int m);

// The `rank`-th smallest priced cost (2 <= rank < 2^31), or none when what
// the pass holds outgrows `budget`, which allows `budget_limit` bytes, or the
// runner stops; `entries` is given the list entries its layers held.
std::optional<Cost> rank_by_lists(const SubsetGraph& graph, std::uint64_t rank, MemoryBudget& budget,
                                  std::size_t budget_limit, LayerRunner& runner, const PhaseProgress& progress,
                                  std::uint64_t& entries);

}  // namespace priced_routes
