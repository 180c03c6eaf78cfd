// The frontier engine: exact answers by dynamic programming over the edges,
// in the manner of frontier-based decision diagrams for simple paths.
//
// Three passes over the layers of frontier states (frontier_layers.h, built
// along the plan of frontier_plan.h by the rules of frontier_moves.h):
//
//  1. build_frontier_layers(): the states and, per state, where skipping and
//     taking the next edge lead.
//  2. Backwards: for each state and each value of the half-price bit (a
//     "payload"), the least cost that completes it into a priced route, or
//     none. Payloads without a completion are dead: nothing is carried into
//     or out of them.
//  3. Forwards: per live payload, the number of its partial routes and the
//     smallest k of their costs with multiplicities (a CostList capped at k).
//     Each payload skips the edge (cost 0), takes it at full price (w), or,
//     half-price edge unused, takes it at half price (w/2) into the other
//     payload; complete routes go to the result.
//
// Passes 2 and 3 follow the same moves, stated once (frontier_payloads.h);
// pass 2 is frontier_backward.h, pass 3 frontier_forward.h, the estimate
// frontier_estimate.h (with its rates).
//
// Why the lists are exact, and the bound that prunes them: frontier_forward.h.
//
// Counts are WideCount: a live payload's count never exceeds the final count
// (its partial routes complete to distinct routes), which fits 256 bits
// (wide_count.h).
//
// Every rank is taken from the bottom. The subset engine takes a rank past
// the middle from the top, as the (count-k+1)-th smallest with every weight
// negated; that was never tried here. Nothing in the passes needs costs of
// one sign (the least completions are exact minima over the states, and the
// bound and the pruning hold either way), but it would pay little: the
// count is known only at the end of the forward pass, so choosing the end
// would take a counting run first; and a rank past the middle means fewer
// than 2k < 2^32 priced routes, few enough that the solver weighs listing
// them against these lists (solver.h).
//
// Time: pass 1 is linear in the states (hashing 128-bit keys), pass 2 too;
// pass 3 is linear in the states times the kept list lengths (one merge per
// payload and step, cost_merge.h). States grow about fourfold per unit of
// width. The complete routes' lists are kept in runs of falling size and
// merged when two come close (O(log) merges per entry, not one per step).
//
// Threads (FrontierOptions::threads, a ThreadTeam of thread_team.h): in each
// pass a large layer is shared, its states in runs taken by whichever
// thread is free; pass 1 hands each key on to its part of the next layer
// (by hash), pass 3 each link to the part of its target, and each part is
// worked on by one thread, so nothing is written by two threads and no
// lock is taken but for growth. Every list is the merge of the same lists
// whoever merges it, and the bound is read from the sum of per-thread
// histograms, so the answer does not depend on the threads (the states'
// numbering does). A small layer, or one of few states and long lists
// (whose time is in a few merges), runs on the caller alone, so small
// networks start no thread (LayerThreads, frontier_layers.h).
//
// Memory: the moves and least costs of every layer (8 bytes per state and
// 8 per payload: 24 when priced), two layers of payloads (counts, lists),
// the links, the merges' working space and the bound's histogram, per
// thread where threads share a layer; counted as the arrays grow (a
// thread's growth asked of one SharedBudget through its Grant) and
// kept within FrontierOptions::memory_budget, or the engine declines; a run
// on threads that runs out is run again on one, which holds less. The
// deadline, when given, is looked at each layer's end. Progress, when a
// sink is given: building the states, then the layers of each pass,
// weighted by their states, in fixed shares of the run (rough: the forward
// pass takes nearly all of it once it keeps lists).
// Tested in tests/frontier/frontier_engine_test.cpp (known route counts, the
// definition on medium networks, renumbering, narrow plans, blocks off
// every route, the threads, the budget, the deadline) and by the shared
// engine suite, which also runs it with every layer shared.
#pragma once

#include <cstddef>
#include <optional>

#include "frontier/frontier_estimate.h"
#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/memory_budget.h"
#include "kit/progress.h"
#include "model/answer.h"
#include "model/network.h"
#include "model/prepared_network.h"
#include "model/wide_count.h"

namespace priced_routes {

// What one run built and held.
struct FrontierStats {
  std::size_t total_states = 0;  // the states of all layers (0 when declined before they were built)
  std::size_t peak_bytes = 0;    // the most bytes held at once (or asked for, when declining)
  std::size_t list_entries = 0;  // the cost list entries merged, over all layers
  double build_seconds = 0;      // the passes' wall times: building the states,
  double backward_seconds = 0;   // the least costs of completion,
  double forward_seconds = 0;    // the counts and lists
};

// A layer takes a thread per half this many states (LayerThreads,
// frontier_layers.h), and runs on one below four: sharing a smaller layer
// would cost more in handing on, waking and waiting than it saves.
inline constexpr std::size_t kFrontierSerialStates = std::size_t{1} << 15;

struct FrontierOptions {
  std::size_t memory_budget = kDefaultMemoryBudget;  // bytes; past it the engine declines
  FrontierStats* stats = nullptr;                     // filled in when not null
  ProgressSink* progress = nullptr;                   // told the share done; may be null
  unsigned threads = 0;                               // 0: usable_cpus(); at most kMaxThreads (kit/threads.h)
  std::size_t serial_states = kFrontierSerialStates;  // smaller layers run on one thread
  const Deadline* deadline = nullptr;                 // declines once passed (looked at each layer's end)
};

// The count of priced routes and the k-th cost, or none when the network's
// frontier plan is wider than kMaxFrontierWidth (frontier_moves.h) or the
// work would exceed the memory budget.
std::optional<Answer> frontier_answer(const PreparedNetwork& network, std::int32_t k,
                                      const FrontierOptions& options = {});

// frontier_estimate(network, k, threads): frontier_estimate.h.

// The number of simple routes from 1 to n (each counted once, unpriced), or
// none as for frontier_answer.
std::optional<WideCount> frontier_route_count(const PreparedNetwork& network, const FrontierOptions& options = {});

}  // namespace priced_routes
