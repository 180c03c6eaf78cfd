// Subset engine: priced routes by a dynamic programme over sets of visited
// inner nodes, for dense networks with few nodes.
//
// The network comes cut down to its route blocks (prepared_network.h); the m
// nodes left other than 1 and n are the inner nodes. Every partial route from
// node 1 through inner nodes falls in one state
//
//   (T, u, h):  T = the inner nodes it visited, u in T = its last node,
//               h = 1 once it has used its half-price edge
//
// and has |T| edges. Sets are taken in order of size, one layer at a time
// (subset_layers.h); only the layer being read and the one being written are
// alive. Passes over the layers:
//
//   count:     the number of partial routes of each (T, u), in 128 bits: a
//              state has at most (|T|-1)! routes and a layer at most m! in
//              all, below 2^128 for m <= 34. A route completes from (T, u) by
//              the edge u-n and is priced |T|+1 ways.
//   cheapest:  rank 1: the smallest cost of each (T, u, h).
//   lists:     rank r > 1: the smallest costs of each (T, u, h) with their
//              multiplicities, r routes at most (CostGather, cost_merge.h).
//              Completed routes are gathered and merged into the r smallest
//              at the end of each layer, or sooner once many have gathered.
//              Once r of them cost at most B, the answer is at most B, and a
//              partial cost c at (T, u, h) is dropped when c plus a lower
//              bound on its completions from u (cheapest walks to n, ignoring
//              T) is B or more.
//
// Ranks past the middle are taken from the top: the k-th smallest cost is
// minus the (count-k+1)-th smallest with every weight negated, since w/2
// rounds towards zero and so (-w)/2 = -(w/2). The last rank is then a
// cheapest pass.
//
// Time: the count pass makes m(m+1) 2^(m-2) steps, a step being a state and
// one node of its set (m = 18: 22 million); the other passes make as many,
// with a merge of lists in each state for ranks above 1.
// Memory: two layers; the largest two hold 2 C(m, m/2) (m/2) states or so,
// 16 bytes each in the count and the cheapest pass, and in the list pass 16
// (where its two lists begin) plus 16 per cost kept. The engine declines
// (returns none) past `max_inner_nodes`, or when what a pass holds would
// outgrow `memory_budget`: each growth is asked of a MemoryBudget first, so
// it declines before allocating past it, midway through a pass if need be
// (the lists depend on the weights and the rank). Progress, when a sink is
// given: the layers of each pass, weighted by their steps, in fixed shares of
// the run (for k < 1 the count pass is all of it; for k = 1 half, the other
// half a cheapest pass as long; otherwise a tenth, as merging lists costs far
// more than counting). Tested in
// tests/subset_engine_test.cpp and by the engine suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "answer.h"
#include "memory_budget.h"
#include "network.h"
#include "prepared_network.h"
#include "progress.h"

namespace priced_routes {

// Past this many inner nodes the engine always declines: the largest layers
// of 30 hold 4.6e9 payloads.
inline constexpr int kMaxSubsetInnerNodes = 30;

// What one run used, for tests and benchmarks.
struct SubsetStats {
  std::size_t peak_bytes = 0;  // the most bytes held at once (or asked for, when declining)
};

struct SubsetOptions {
  std::size_t memory_budget = kDefaultMemoryBudget;  // bytes for everything a pass holds; past it the engine declines
  int max_inner_nodes = 22;                          // taken as at most kMaxSubsetInnerNodes
  SubsetStats* stats = nullptr;                      // filled in when not null
  ProgressSink* progress = nullptr;                  // told the share done; may be null
};

// The steps of the count pass over m inner nodes, m(m+1) 2^(m-2); the
// cheapest pass makes as many. For choosing an engine.
double subset_count_steps(int inner_nodes);

// The count of priced routes and the k-th cost, or none when the network is
// past the options' limits.
std::optional<Answer> subset_answer(const PreparedNetwork& network, std::int32_t k, const SubsetOptions& options = {});

}  // namespace priced_routes
