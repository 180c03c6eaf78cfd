// The frontier counter: the number of priced routes alone (no costs), by
// the frontier method streamed layer by layer on every thread.
//
// The edges are taken in the order of the frontier plan (frontier_plan.h),
// the states and their moves are those of frontier_moves.h. Unlike the
// frontier engine (frontier_engine.h), which keeps every layer's states and
// moves for its cost lists, only two layers live at once: the one before
// the step and the one it makes. Per state it carries the number N of its
// partial routes and the sum S of their edges (counter_residues.h).
//
// Counts are residues modulo the first j of kResidueModuli (wide_count.h),
// combined at the end by the Chinese remainder theorem; j is the fewest
// whose product exceeds a bound on the priced count (counter_moduli.h).
// All j are carried in one pass where the layers are small enough (the plan
// at most kCounterAtOnceWidth wide, or a forecast of its layers that fits
// the budget twice over: counter_forecast.h); else, or when that pass
// declines for memory, one modulus a pass, which holds a key and two words
// per state and runs the layers j times.
//
// A pass (layer_stream.h) splits each layer into one shard per thread of a
// ThreadTeam (kit/thread_team.h) and steps it in rounds shared between them;
// residues add exactly in any order, so the count does not depend on the
// threads. Its layers live in mappings of their own (mapped_array.h), grown
// by mremap and unmapped as they are read, each shard's indexed by a
// ShardTable (shard_table.h): about 1.3 entries of (key, 2j words) and 8
// index bytes per state of the larger layer, plus the outboxes; counted as
// they grow in one SharedBudget (kit/memory_budget.h) and kept within
// FrontierCounterOptions::memory_budget, or the counter declines. Time:
// linear in the states of all layers, O(width) per move taken; the rates
// its estimate rests on are FrontierCounterRates (counter_forecast.h).
// Spread over the ranks of a Job (FrontierCounterOptions::job, kit/job.h),
// each rank owns the states its hash picks, counts its share of each layer
// on its own threads and sends the moves bound for other ranks in one
// exchange a step (layer_stream.h, counter_ranks.h); the count, which does
// not depend on the ranks, is every rank's. Each rank keeps within its own
// memory_budget, so that layers too large for one fit on several. Every
// choice (every modulus at once or one a pass, the forecast, the tries) is
// made from what all ranks know alike: the network, the least budget of
// any rank, what the collective calls return; a rank that declines (its
// budget, its deadline) does so with all the others at the same step.
//
// Tested in tests/frontier/frontier_counter_test.cpp (with its bound),
// tests/frontier/shard_table_test.cpp (its storage) and by the shared
// counter suite.
#pragma once

#include <cstddef>
#include <optional>

#include "frontier/frontier_moves.h"
#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/job.h"
#include "kit/memory_budget.h"
#include "kit/progress.h"
#include "model/prepared_network.h"
#include "model/wide_count.h"

namespace priced_routes {

// The widest plan the counter takes (frontier_moves.h).
inline constexpr int kMaxCounterWidth = kMaxFrontierWidth;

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
  ProgressSink* progress = nullptr;                   // told the share done, from the calling thread; may be null
  // The ranks counting together: every rank calls frontier_counter_count
  // with the same network and options (but its own threads, budget,
  // deadline, stats and progress) and gets the same count. Null: alone.
  Job* job = nullptr;
};

// The number of priced routes, or none when the plan is wider than
// kMaxCounterWidth, the budget runs out or the deadline passes (on any
// rank: then on all).
std::optional<WideCount> frontier_counter_count(const PreparedNetwork& network,
                                                const FrontierCounterOptions& options = {});

// The moduli the count of `network` needs (counter_moduli.h): 1 to 4.
std::size_t frontier_counter_moduli(const PreparedNetwork& network);

// The time and memory of frontier_counter_count on `threads` threads: the
// first layers are built (up to FrontierCounterRates::forecast_states
// states in a layer), the rest extrapolated by
// FrontierCounterRates::layer_growth per frontier slot (counter_forecast.h).
// The layers built for it stay within `memory_budget`.
Estimate frontier_counter_estimate(const PreparedNetwork& network, unsigned threads,
                                   std::size_t memory_budget = kDefaultMemoryBudget);

}  // namespace priced_routes
