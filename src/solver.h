// The program's answer to a network: which engine runs, and why.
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
//   2. One counting engine, by the shape of the network: the frontier
//      engine where the frontier is narrow (its work grows like 4^width),
//      the subset engine where few inner nodes remain (its work grows like
//      2^nodes); the one with less estimated work first, the other if it
//      declines. Counting alone, without cost lists, takes milliseconds
//      and gives the exact number C of priced routes.
//   3. With k < 1 or k > C there is no k-th cost: done. Otherwise the cost
//      lists decide. Kept to the smallest k, they hold about
//      min(k, cost span) entries per state, where the cost span is the
//      number of values a route's cost can take; listing instead costs
//      time in proportion to C, shared by every thread. The cheaper
//      estimate runs (rates measured on the benchmark networks).
//   4. Listing on every thread (SolverOptions::threads) when no counting
//      engine applies, or when one declines for its memory budget mid-run
//      (SolverOptions::memory_budget: by default 1.5 GB, or less where the
//      process may use less, memory_budget.h).
//
// Progress: before each stage that can take long (a count, cost lists,
// listing) the solver tells SolverOptions::progress what it does and its
// estimate of the stage's seconds, from the rates below, and hands the sink
// to the engine, which reports the share done; finish() when the answer is
// in. Where listing runs without a count, the count is estimated by random
// walks (estimated_priced_routes, listing_engine.h).
//
// Memory stays bounded: the counting engines decline at their budget, and
// listing holds only histograms and a bounded window of costs. Tested by
// the shared engine suite (as "chosen") and in tests/solver_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "answer.h"
#include "network.h"
#include "progress.h"

namespace priced_routes {

inline constexpr std::uint64_t kQuickListingSteps = std::uint64_t{1} << 16;
inline constexpr int kMaxFrontierWidthTried = 14;  // wider frontiers decline slowly, at the memory budget
inline constexpr int kMaxSubsetNodesTried = 22;

// Measured rates: priced routes listed per second by one thread, and cost
// list entries merged per second by each counting engine.
inline constexpr double kListedRoutesPerSecond = 2.5e8;
inline constexpr double kFrontierEntriesPerSecond = 1e9;
inline constexpr double kSubsetEntriesPerSecond = 2e8;
// Counting alone: the subset engine's count steps per second, and the
// frontier engine's estimated states go about this many times faster.
inline constexpr double kSubsetCountStepsPerSecond = 5e8;
inline constexpr double kFrontierStatesPerSubsetStep = 35;
// Walks of the estimate of the priced routes when listing runs uncounted.
inline constexpr int kEstimateWalks = 1000;
// Listing estimated to take at least this long reports its share done.
inline constexpr double kListingProgressSeconds = 1;

enum class Engine { none, quick_listing, frontier, subset, listing };

// "quick listing", "frontier", "subset", "listing" or "none".
std::string_view engine_name(Engine engine);

// How a choice went: what the network came to, why the engine that answered
// did, and how long each stage took (zero for a stage not reached).
struct Explanation {
  int edges = 0;                          // the network's edges among nodes 1..n
  int edges_kept = 0;                     // those on its route blocks
  std::optional<int> frontier_width{};    // none when listing answered before the plan was made
  int inner_nodes = 0;
  unsigned threads = 0;                   // what listing would run on
  std::size_t memory_budget = 0;          // what the counting engines were given, in bytes
  std::string reason;                     // short phrases, "; " between them
  double prepare_ms = 0;                  // route blocks and frontier plan
  double quick_listing_ms = 0;
  double counting_ms = 0;                 // counting engines without cost lists
  double answering_ms = 0;                // cost lists, or listing on every thread
};

struct Choice {
  Answer answer;
  Engine chosen = Engine::none;  // the engine that gave the answer
  Explanation explanation{};
};

// How the program may answer: with how many threads, within how much
// memory, and whom to tell of long stages.
struct SolverOptions {
  unsigned threads = 0;              // 0: the CPUs this process may run on
  std::size_t memory_budget = 0;     // 0: what this process may use (memory_budget.h)
  ProgressSink* progress = nullptr;  // told of the stages and their share done; may be null
};

Choice choose_and_answer(const Network& network, const SolverOptions& options = {});

Answer answer_question(const Network& network);

}  // namespace priced_routes
