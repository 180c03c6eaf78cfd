// Subset count: the count pass of the subset engine (subset_engine.h), the
// number of partial routes of each state (T, u) layer by layer, and from
// them the number of priced routes. A state has at most (|T|-1)! routes, so
// 64 bits hold them up to the layer of kSubsetNarrowCountLayers nodes and
// 128 after (a layer at most m! in all, below 2^128 for m <= 34).
//
// Beside the routes of its states each set keeps those through each class
// of twin nodes (nodes of one neighbourhood: every node of a complete
// network, each side of a complete bipartite one), so that a state adds a
// class sum or two instead of each node of its set (CountPlan). A route
// completes from (T, u) by the edge u-n and is priced |T|+1 ways.
//
// Tested through the engine (tests/subsets/subset_engine_test.cpp), in
// either width of layer and on any threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kit/memory_budget.h"
#include "kit/progress.h"
#include "model/network.h"
#include "model/wide_count.h"
#include "subsets/layer_runner.h"
#include "subsets/subset_graph.h"

namespace priced_routes {

// At most this many classes of nodes have sums of their own in a count layer.
inline constexpr int kMostCountClasses = 8;

// How the count pass adds up the routes into a state (T, u) from those of
// the states (T \ {u}, v), v joined to u. Each layer keeps, beside the routes
// of each state, those of each set through each class of its nodes; into
// (T, u) come the class sums of T \ {u} for the classes `summed` for u, plus
// the routes of the nodes `plus` (joined to u, in classes not summed), less
// those of the nodes `minus` (in summed classes, not joined to u). Twin
// classes (nodes of one neighbourhood: both sides of a complete bipartite
// network, every node of a complete one) need neither. Where the twin
// classes are too many, one class holds every node, summed for u where u is
// joined to at least half the others. As every state holds fewer than 2^b
// routes in b bits, the sums may wrap round (unsigned) and the difference is
// still exact; not from 64 bits into 128, where a layer adds up plainly.
struct CountPlan {
  int classes = 0;
  std::array<int, kMaxNode> class_of{};
  std::array<std::uint32_t, kMaxNode> summed{};  // a bit per class
  std::array<SubsetMask, kMaxNode> plus{};
  std::array<SubsetMask, kMaxNode> minus{};
};

CountPlan count_plan(const SubsetGraph& graph);

// The most bytes the count pass holds, two layers of routes and class sums
// with `classes` classes: what it needs whatever the weights.
double count_pass_bytes(int m, int classes);

// The number of priced routes (routes through t inner nodes have t+1
// edges), the layers of up to `narrow_layers` nodes in 64 bits, or none
// when two layers outgrow the budget or the runner stops.
std::optional<WideCount> count_priced_routes(const SubsetGraph& graph, int narrow_layers, MemoryBudget& budget,
                                             LayerRunner& runner, const PhaseProgress& progress);

}  // namespace priced_routes
