// The frontier counter: the number of priced routes alone (no costs), by
// the frontier method streamed layer by layer on every thread.
//
// The edges are taken in the order of the frontier plan (frontier_plan.h),
// the states and their moves are those of frontier_moves.h. Unlike the
// frontier engine (frontier_engine.h), which keeps every layer's states and
// moves for its cost lists, only two layers live at once: the one before
// the step and the one it makes. Per state it carries the number N of its
// partial routes and the sum S of their edges: skipping the edge keeps
// (N, S), taking it gives (N, S + N), and a route completed adds S + N to
// the priced count (a route of L edges is priced L ways).
//
// Counts are residues modulo the first j of kResidueModuli (wide_count.h),
// combined at the end by the Chinese remainder theorem; j is the fewest
// whose product exceeds a bound on the priced count: the non-backtracking
// walks from node 1 to n of every length up to the nodes on route blocks
// less one, weighted by their length (each route is such a walk). All j
// are carried in one pass where the layers are small enough (the plan at
// most kCounterAtOnceWidth wide, or a forecast of its layers that fits the
// budget twice over); else, or when that pass declines for memory, one
// modulus a pass, which holds a key and two words per state and runs the
// layers j times.
//
// Threads: the states of a layer are split into one shard per thread by a
// hash of their key. A step runs in rounds: each thread reads a chunk of
// its shard of the layer before, sends every move to the shard of its
// destination (one outbox per pair of threads), and after a barrier adds
// what it was sent into its shard of the next layer (a dense array of
// states and an open-addressing index over it). Residues add exactly in any
// order, so the count does not depend on the threads.
//
// Memory: a layer's states live in a mapping of their own, grown by mremap
// (moved, never copied) and unmapped as they are read, so that the layer
// read shrinks while the next grows: about 1.3 entries of (key, 2j words)
// and 8 index bytes per state of the larger layer, plus the outboxes;
// counted as they grow and kept within FrontierCounterOptions::memory_budget,
// or the counter declines. Time: linear in the states of all layers,
// O(width) per move taken. Tested in tests/frontier_counter_test.cpp and by
// the shared counter suite.
#pragma once

#include <cstddef>
#include <optional>

#include "frontier/frontier_moves.h"
#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/memory_budget.h"
#include "model/prepared_network.h"
#include "model/wide_count.h"

namespace priced_routes {

// The widest plan the counter takes (frontier_moves.h).
inline constexpr int kMaxCounterWidth = kMaxFrontierMovesWidth;

// Measured rates (build-bench/bench/run-engine --count frontier-counter,
// best of three): states of all layers per second on one thread and one
// modulus a pass (taskset -c 0: random 49 --edges 98 and king 7x7 give 1.1e7
// to 1.9e7 with two moduli at once, which cost about a quarter more), and
// the share of a thread's rate each further thread adds (15 cores: random
// 40 --edges 120, two passes of 3.9e8 states in 26 s, 0.08; random 49
// --edges 98, 0.15): the rounds wait at barriers for the slowest thread.
inline constexpr double kCounterStatesPerSecond = 1.4e7;
inline constexpr double kCounterThreadEfficiency = 0.1;
// The forecast of the layers (for the estimate, and for whether every
// modulus fits one pass): layers are built until one holds more than
// kCounterEstimateStates; past them the largest layer is taken as
// kCounterLayerFactor * kCounterLayerGrowth^width states (king grids 7x7,
// band networks, random networks of widths 12 to 16 have 0.5 to 1.05
// times that), and a layer on average as kCounterLayerMeanShare of it (0.1
// to 0.7 there).
inline constexpr std::size_t kCounterEstimateStates = std::size_t{1} << 14;
inline constexpr double kCounterLayerGrowth = 3.2;
inline constexpr double kCounterLayerFactor = 0.8;
inline constexpr double kCounterLayerMeanShare = 0.3;

// Plans up to this wide count in every modulus at once (their layers are
// small); wider ones too when the forecast of their layers says it fits.
inline constexpr int kCounterAtOnceWidth = 13;

struct FrontierCounterStats {
  std::size_t total_states = 0;    // the states of all layers (of one pass)
  std::size_t largest_layer = 0;   // the most states of one layer
  std::size_t moduli = 0;          // how many of kResidueModuli were counted in
  std::size_t passes = 0;          // runs over the layers: 1 for all moduli at once, else one per modulus
  std::size_t peak_bytes = 0;      // the most bytes held at once (or asked for, when declining)
};

// Plans narrower than this run on one thread, however many are given: their
// layers are too small to pay for sharing (hub grids and random networks of
// 40 to 49 nodes ran two to five times slower on 15 threads than on one).
inline constexpr int kCounterSharedFromWidth = 10;

struct FrontierCounterOptions {
  unsigned threads = 0;                               // at most this many; 0: usable_cpus(); at most kMaxThreads (kit/threads.h)
  int shared_from_width = kCounterSharedFromWidth;    // narrower plans take one thread (tests lower it)
  std::size_t memory_budget = kDefaultMemoryBudget;  // bytes; past it the counter declines
  const Deadline* deadline = nullptr;                 // past it the counter declines
  bool one_modulus_a_pass = false;                    // never every modulus in one pass (to test that way)
  FrontierCounterStats* stats = nullptr;              // filled in when not null
};

// The number of priced routes, or none when the plan is wider than
// kMaxCounterWidth, the budget runs out or the deadline passes.
std::optional<WideCount> frontier_counter_count(const PreparedNetwork& network,
                                                const FrontierCounterOptions& options = {});

// The moduli the count of `network` needs (the bound above): 1 to 4.
std::size_t frontier_counter_moduli(const PreparedNetwork& network);

// The time and memory of frontier_counter_count on `threads` threads: the
// first layers are built (up to kCounterEstimateStates states in a layer),
// the rest extrapolated by kCounterStatesGrowthPerSlot per frontier slot.
// The layers built for it stay within `memory_budget`.
Estimate frontier_counter_estimate(const PreparedNetwork& network, unsigned threads,
                                   std::size_t memory_budget = kDefaultMemoryBudget);

}  // namespace priced_routes
