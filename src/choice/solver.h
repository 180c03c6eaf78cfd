// The program's answer to a network: which engines run, and why.
//
// Every engine gives the same answer; they differ in what they cost. The
// network is prepared once (prepared_network.h): cut down to its route
// blocks, which changes no route and helps every engine, with its inner
// nodes counted and, past step 1, its frontier plan laid out; every engine
// and estimate below reads that one preparation. Then:
//
//   1. Listing, alone on one thread, for at most kQuickListingSteps steps:
//      where the routes are few nothing is faster, and giving up costs
//      about a millisecond.
//   2. The count, from the counting engine with the least estimated time
//      (estimate.h): each states its estimate of this network from cheap
//      quantities (the frontier's first layers, the inner nodes and their
//      twin classes, the missing pairs, the estimated routes) and rates
//      measured on the benchmark networks. The streaming frontier counter
//      stands for the frontier engine wherever it can take the plan. Once
//      one count is surely quicker than kSettledSeconds, the costlier
//      estimates (building frontier layers, walking routes) are skipped.
//   3. With k < 1 or k > the count there is no k-th cost: done. Otherwise
//      the k-th cost, from the engine with the least estimated time among
//      the threshold walk (time in proportion to k), meeting the frontier's
//      cost lists in the middle (where the walk would take a second or
//      more), the cost lists of the frontier and subset engines, and
//      listing, now that the count is known.
//
// Where estimates are close or unsure, a step races its candidates: the
// cheapest first within an allowance (kAllowanceFactor times its estimate,
// or kNextShare of the next one's, at least kMinAllowanceSeconds), then the
// next, and so on, keeping the first that finishes; an engine that runs out
// of its allowance is tried again after the others with an allowance
// kAllowanceGrowth times larger, so that no estimate, however wrong, costs
// more than a constant factor of the best engine's time. A candidate whose
// estimate is sure and many times smaller than the next one's runs without
// an allowance, as does the last one left. One that declines for its method
// or its memory budget is dropped. Listing for the count and the threshold
// walk for the k-th cost never decline without a deadline, so each step
// always ends with an answer.
//
// Progress: before each run that can take long the solver tells
// SolverOptions::progress what it does and its estimate of the run's
// seconds, and hands the sink to the engine, which reports the share done;
// finish() when the answer is in. Where listing runs without a count, the
// count is estimated by random walks (estimated_priced_routes).
//
// Memory stays bounded: the counting engines decline at their budget
// (SolverOptions::memory_budget: by default 1.5 GB, or less where the
// process may use less, memory_budget.h), and listing holds only histograms
// and a bounded window of costs. Tested by the shared engine suite (as
// "chosen") and in tests/solver_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/progress.h"
#include "model/answer.h"
#include "model/network.h"
#include "model/prepared_network.h"

namespace priced_routes {

inline constexpr std::uint64_t kQuickListingSteps = std::uint64_t{1} << 16;

// The race: an unsure or close candidate may take this many times its
// estimate, or this share of the next one's estimate, whichever is more (and
// at least the floor), before the next is tried: an estimate that is off
// costs at most that share more than the next engine. Each later round
// multiplies the allowance by the growth. A candidate runs alone when its
// estimate is sure and the next one's is kClearLead times as large.
inline constexpr double kAllowanceFactor = 2;
inline constexpr double kNextShare = 0.5;
inline constexpr double kMinAllowanceSeconds = 0.05;
inline constexpr double kAllowanceGrowth = 8;
inline constexpr double kClearLead = 4;

// Walks of the estimate of the priced routes when listing runs uncounted.
inline constexpr int kEstimateWalks = 1000;
// Listing estimated to take at least this long reports its share done.
inline constexpr double kListingProgressSeconds = 1;

enum class Engine { none, quick_listing, frontier, subset, listing, twin_classes, near_complete, node_sets, frontier_counter, threshold, meet_in_middle };

// The engine's name in words: "quick listing", "frontier", "twin classes", ..., or "none".
std::string_view engine_name(Engine engine);

// How a choice went: what the network came to, why the engines that answered
// did, and how long each stage took (zero for a stage not reached).
struct Explanation {
  int edges = 0;                          // the network's edges among nodes 1..n
  int edges_kept = 0;                     // those on its route blocks
  std::optional<int> frontier_width{};    // none when listing answered before the plan was made
  int inner_nodes = 0;
  unsigned threads = 0;                   // what the engines were given
  std::size_t memory_budget = 0;          // what the counting engines were given, in bytes
  Engine counted_by = Engine::none;       // the engine that gave the count
  std::string reason;                     // short phrases, "; " between them
  double prepare_ms = 0;                  // route blocks and frontier plan
  double quick_listing_ms = 0;
  double counting_ms = 0;                 // the count, races included
  double answering_ms = 0;                // the k-th cost, races included
};

struct Choice {
  Answer answer;
  Engine chosen = Engine::none;  // the engine that gave the k-th cost (or the count, when there is none)
  Explanation explanation{};
};

// How the program may answer: with how many threads, within how much
// memory, and whom to tell of long stages.
struct SolverOptions {
  unsigned threads = 0;              // 0: the CPUs this process may run on
  std::size_t memory_budget = 0;     // 0: what this process may use (memory_budget.h)
  ProgressSink* progress = nullptr;  // told of the stages and their share done; may be null
  double allowance_scale = 1;        // scales every allowance of a race (tests force it tiny)
};

Choice choose_and_answer(const Network& network, const SolverOptions& options = {});

Answer answer_question(const Network& network);

}  // namespace priced_routes
