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
//      about a millisecond. Its walk, timed, gives the rates that the
//      estimates of listing and the threshold walk read (walk_rates.h), or
//      where it is too short to trust, their constants.
//   2. The count, from the counting engine with the least estimated time
//      (estimate.h): each states its estimate of this network from cheap
//      quantities (the frontier's first layers, the inner nodes and their
//      twin classes, the missing pairs, the estimated routes) and rates:
//      for the walks, step 1's; for the others, weighed first at their
//      constants, then those within kMeasuredWithin of the cheapest and
//      long enough to matter again at rates measured here (a timed sample
//      of their own loop, the cores their threads get: kit/estimate.h),
//      which the explanation tells. The streaming frontier counter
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
// Where estimates are close or unsure, a step races its candidates (race.h):
// the cheapest first within an allowance, then the next, and so on, keeping
// the first that finishes; an engine that runs out of its allowance is tried
// again after the others with a larger one, and a candidate whose estimate
// is sure and many times smaller than the next one's runs without an
// allowance, as does the last one left. One that declines for its method or
// its memory budget is dropped. Listing for the count and the threshold walk
// for the k-th cost never decline without a deadline, so each step always
// ends with an answer.
//
// The candidates and their estimates and runs come from the engine catalogue
// (engine_catalogue.h), in its order, each weighed as its row says
// (Weighed): for the count, first the ways whose estimate is a glance at the
// network, then, unless one of those is surely quicker than kSettledSeconds,
// the costlier ones (an engine whose row names another that replaces it
// only where that one's estimate is not finite), then the last resort;
// for the k-th cost, the ways weighed always, then those among long runs
// where every other is estimated at kMeetWorthSeconds or more on a frontier
// no wider than kMeetWidestFrontier, then the last resort. A last resort
// whose estimate is not made, or not finite, runs last.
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
// "chosen") and in tests/choice/solver_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "choice/engine_catalogue.h"
#include "choice/explanation.h"
#include "choice/spreading.h"
#include "kit/estimate.h"
#include "kit/progress.h"
#include "model/answer.h"
#include "model/network.h"
#include "model/prepared_network.h"

namespace priced_routes {

inline constexpr std::uint64_t kQuickListingSteps = std::uint64_t{1} << 16;
// An engine estimated at the constants this many times slower than the
// cheapest is not measured: no rate it could measure would make it chosen.
// But where the cheapest is unsure and worth measuring, so are those within
// as many times of the next one, however far behind: the next runs should
// the cheapest decline, and its estimate is then what the run is told (on
// 2 cores, king 4x10's walk, behind meeting in the middle at 6.6 s, was
// told at 86 s from its first sample alone and took 22 s once meeting in
// the middle had declined; measured, 55 s for 26).
inline constexpr double kMeasuredWithin = 10;

// The estimates at the constants above which a step's candidates are not
// measured (MeasuringCap, kit/estimate.h), from those estimates; 0: none.
double measuring_cap(std::vector<Estimate> estimates);

// A thread pays for its start and its share of the waits only past about
// this much work of its own.
inline constexpr double kSecondsPerThread = 2e-3;

// The threads a run of `seconds_on_one` seconds on one thread can use, of
// `threads`: as many as get kSecondsPerThread of its work each, at least one.
unsigned threads_for_seconds(double seconds_on_one, unsigned threads);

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
  Spreader* spreader = nullptr;      // the ranks of a job that spreading engines share (spreading.h); null: none
};

Choice choose_and_answer(const Network& network, const SolverOptions& options = {});

Answer answer_question(const Network& network);

}  // namespace priced_routes
