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
//   count:     the number of partial routes of each (T, u): a state has at
//              most (|T|-1)! routes, so 64 bits hold them up to the layer of
//              21 nodes and 128 after (a layer at most m! in all, below 2^128
//              for m <= 34). Beside them each set keeps the routes through
//              each class of twin nodes (nodes of one neighbourhood: every
//              node of a complete network, each side of a complete bipartite
//              one), so a state adds a class sum or two instead of a node of
//              its set each. A route completes from (T, u) by the edge u-n
//              and is priced |T|+1 ways.
//   cheapest:  rank 1: the smallest cost of each (T, u, h); a partial cost
//              that cannot complete below the cheapest route found is
//              dropped, and once a layer keeps none the pass ends.
//   lists:     rank r > 1: the smallest costs of each (T, u, h) with their
//              multiplicities, r routes at most (CostGather, cost_merge.h).
//              Completed routes are gathered and merged into the r smallest
//              once many have gathered and at the end of each layer. Once r
//              of them cost at most B, the answer is at most B, and a
//              partial cost c at (T, u, h) is dropped when c plus a lower
//              bound on its completions from u (cheapest walks to n, ignoring
//              T) is B or more; once a layer keeps no list entry the pass ends.
//
// Ranks past the middle are taken from the top: the k-th smallest cost is
// minus the (count-k+1)-th smallest with every weight negated, since w/2
// rounds towards zero and so (-w)/2 = -(w/2). The last rank is then a
// cheapest pass.
//
// Time: a step is a state and one node of its set; there are m(m+1) 2^(m-2)
// (m = 18: 22 million). The count pass makes a step for each class sum and
// each node a state adds one by one (m 2^(m-1) states, twice the class sums
// in complete and complete bipartite networks); the cheapest pass makes
// every step of the layers it reaches; the list pass a merge of lists in
// each state. Memory: two layers; the largest two hold 2 C(m, m/2) (m/2)
// states or so, 8 bytes each (16 past 21 nodes) plus the class sums in the
// count pass, 16 in the cheapest pass, and in the list pass 16 (where its
// two lists begin) plus 16 per cost kept. The engine declines (returns none)
// past `max_inner_nodes` (counting alone: past `max_counted_inner_nodes`;
// 25 fit the default budget, in 1.1 GB, 26 do not), at once where two
// layers of a pass cannot fit `memory_budget`, or when what a pass holds
// would outgrow it: each growth is asked of a MemoryBudget first, so it
// declines before allocating past it, midway through a pass if need be (the
// lists depend on the weights and the rank). Progress, when a sink is given:
// the layers of each pass, weighted by their steps, in fixed shares of the
// run (for k < 1 the count pass is all of it; for k = 1 half; otherwise a
// tenth, as merging lists costs far more than counting); a pass that ends
// early jumps to its end.
//
// Threads: each layer of each pass is shared out by blocks of sets, taken in
// turn; a state gathers from its predecessors in the layer before (pull), so
// each thread writes only the states of its blocks: counts and cheapest
// costs into the layer's one array, lists into its own part of the layer
// (a table names the part and the first list of every block). Completed
// routes are summed or minimised per thread and added up at the layer's
// end; in the list pass each thread merges its own until it settles them
// into the one settled list, under a lock, which tightens the bound every
// thread prunes by. Every bound is a true one, so the answer does not
// depend on the threads. A layer takes one thread per `steps_per_thread` of
// its steps (in the list pass weighed by the lengths of the lists read), so
// small networks run on the calling thread alone and start none. Memory: the
// threads' lists and gathers are counted with the rest, each thread asking
// before it grows (a grant of the budget, taken under a lock only when it
// must widen). Deadline: looked at before every block of sets (at most 64
// sets, a few thousand steps); once it has passed the engine declines.
//
// Parts: the graph the passes read (subset_graph.h), the two live layers of
// a pass (layer_pair.h, layer_lists.h) and how the threads share them
// (layer_runner.h, on the one ThreadTeam), the passes (subset_count.h,
// subset_cheapest.h, list_ranking.h), the estimate (subset_estimate.h, at
// kSubsetEngineRates of rates.h) and the fixed limits (subset_limits.h).
//
// Tested in tests/subsets/subset_engine_test.cpp and by the engine suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/memory_budget.h"
#include "kit/progress.h"
#include "model/answer.h"
#include "model/network.h"
#include "model/prepared_network.h"
#include "subsets/rates.h"
#include "subsets/subset_limits.h"

namespace priced_routes {

// What one run used, for tests and benchmarks.
struct SubsetStats {
  std::size_t peak_bytes = 0;  // the most bytes held at once (or asked for, when declining)
  std::uint64_t list_entries = 0;  // the list entries the layers of the list pass held
};

struct SubsetOptions {
  std::size_t memory_budget = kDefaultMemoryBudget;  // bytes for everything a pass holds; past it the engine declines
  int max_inner_nodes = 22;                          // for ranks (k >= 1); taken as at most kMaxSubsetInnerNodes
  int max_counted_inner_nodes = kMaxSubsetInnerNodes;  // for counting alone (k < 1), as far as the budget allows
  SubsetStats* stats = nullptr;                      // filled in when not null
  ProgressSink* progress = nullptr;                  // told the share done; may be null
  unsigned threads = 0;                              // 0: usable_cpus(); at most kMaxThreads
  std::uint64_t steps_per_thread = kSubsetStepsPerThread;  // a layer takes a thread per this many steps
  const Deadline* deadline = nullptr;                // declines once it has passed; may be null
  int narrow_count_layers = kSubsetNarrowCountLayers;  // fewer (at least 1) only to test the 128-bit layers
};

// The threads `threads` asks for: usable_cpus() for 0, at most kMaxThreads.
unsigned subset_threads(unsigned threads);

// The steps over m inner nodes, m(m+1) 2^(m-2): the cheapest pass makes at
// most as many, the count pass far fewer where nodes are twins. For choosing
// an engine.
double subset_count_steps(int inner_nodes);

// What subset_answer(network, k, options) should take on `threads` threads
// (as subset_threads; options.threads is not read), from the inner nodes,
// their edges and twin classes, the rank, the count when known (to tell a
// rank taken from the top) and the spread of the weights, which caps how
// many distinct costs a list can hold. kCannot past the options' limits or
// where the count pass or the cheapest pass cannot fit the budget. Only
// counting is sure; the cheapest pass's time is an upper bound, and the list
// pass's time and memory depend on how far the bound prunes.
Estimate subset_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                         std::optional<WideCount> count = std::nullopt, const SubsetOptions& options = {});

// The count of priced routes and the k-th cost, or none when the network is
// past the options' limits or the deadline.
std::optional<Answer> subset_answer(const PreparedNetwork& network, std::int32_t k, const SubsetOptions& options = {});

}  // namespace priced_routes
