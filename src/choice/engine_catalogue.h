// The catalogue: one row per engine, which everything that names engines
// reads: the program's choice (solver.h) for its estimates and runs, the
// registry (engine_registry.h) and through it run-engine, the engine
// benchmarks, the tests' table of engines and the fuzzers' limits. A new
// engine is its id in Engine and one row in engine_catalogue.cpp.
//
// A row holds:
//   - the engine's name, by which run-engine, the tests and the fuzz seeds
//     call it ("node-sets"; empty for quick listing, a step of the choice
//     only), and its words in --explain and the progress display ("node sets");
//   - what it gives: the count, the k-th cost, or both;
//   - how it answers alone, from the network as read: the whole answer (an
//     engine of the k-th cost alone takes its count from the first of the
//     frontier, subset and listing engines that answers) and the count
//     alone (asked for rank 0), where it is checked as a counter;
//   - its ways in the choice, to the count and to the k-th cost: its
//     estimate of the question, the words of its stage, its run within a
//     deadline, and when the choice weighs it (Weighed);
//   - where the fuzzers may run it (FuzzLimits).
//
// Beside the program's engines it lists the definition (the oracle, and
// the fuzzers' default limits) and the program's choice itself ("chosen"),
// which the registry runs like any other. Rows come in the order the choice
// weighs its candidates (which decides ties of estimates), the definition
// first and the choice last.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "choice/question.h"
#include "kit/deadline.h"
#include "kit/estimate.h"
#include "model/answer.h"
#include "model/network.h"
#include "model/wide_count.h"

namespace priced_routes {

// The engines the choice may answer with, as Choice and Explanation name them.
enum class Engine { none, quick_listing, frontier, subset, listing, threshold, meet_in_middle, twin_classes, near_complete, node_sets, frontier_counter };

enum class Gives { count, kth_cost, both };

// "count", "k-th cost", or "count and k-th cost".
std::string_view gives_words(Gives gives);

// Walks of the estimate of the priced routes when listing runs uncounted.
inline constexpr int kEstimateWalks = 1000;
// Listing estimated to take at least this long reports its share done.
inline constexpr double kListingProgressSeconds = 1;

// When the choice weighs a way (solver.h tells the rule in full).
enum class Weighed {
  always,           // its estimate is a formula or a glance at the network
  unless_settled,   // its estimate builds frontier layers or walks routes: not once a count is surely very quick
  among_long_runs,  // its estimate is a short run of its own: only where every other way is estimated to take long
  last_resort,      // never declines without a deadline: always a candidate, last where its estimate is not made
};

// A way's estimate of the question, and what it does in words, for the progress display.
struct Plan {
  std::string stage;
  Estimate estimate;
  unsigned threads = 0;  // the threads its run is given; 0: as many as its estimated work can use (solver.h)
};

struct CountingWay {
  Weighed weighed = Weighed::always;
  Engine replaced_by = Engine::none;  // an engine that stands for this one wherever its estimate is finite
  Plan (*plan)(const Question& question) = nullptr;
  std::string_view unplanned_stage{};  // a last resort's stage where its plan is not made
  // Given the estimate it runs under (the plan's, or a last resort's placeholder).
  std::optional<Counted> (*run)(const Question& question, const Estimate& estimate, const Deadline* deadline) = nullptr;
};

struct RankingWay {
  Weighed weighed = Weighed::always;
  Plan (*plan)(const Question& question, const Counted& counted) = nullptr;
  std::optional<Answer> (*run)(const Question& question, const Counted& counted, const Estimate& estimate,
                               const Deadline* deadline) = nullptr;
};

inline constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// One bound on the networks the fuzzers give an engine, in cheap measures
// of the network (fuzz/engine_check.h, NetworkSize): its nodes, the widest
// frontier of a breadth-first order of its edges, min(k, the values a cost
// can take), k itself, the simple paths from node 1 of any end (walks) and
// the simple routes. They only keep each fuzzing run short: one answer
// within a few seconds under the sanitizers.
struct FuzzLimits {
  int max_nodes = kMaxNode;
  int max_width = kMaxNode;
  std::uint64_t max_kept_costs = kUnlimited;
  std::uint64_t max_rank = kUnlimited;
  std::uint64_t max_walks = kUnlimited;
  std::uint64_t max_routes = kUnlimited;
};

using EngineFunction = std::optional<Answer> (*)(const Network&);
using CountFunction = std::optional<WideCount> (*)(const Network&);

struct CatalogueRow {
  Engine engine = Engine::none;  // none for the definition and the choice, which the choice does not weigh
  std::string_view name{};       // empty: never run alone
  std::string_view words{};
  Gives gives = Gives::both;
  EngineFunction answer = nullptr;  // alone: the whole answer; null where it gives only the count
  CountFunction count = nullptr;    // alone: the count; null where it is no counter
  std::optional<CountingWay> counting{};
  std::optional<RankingWay> ranking{};
  // The fuzzers run it where any of these admits the network; none: the definition's.
  std::vector<FuzzLimits> fuzz_limits{};
};

// Every row, in the order above.
const std::vector<CatalogueRow>& engine_catalogue();

// The row called `name`, or null.
const CatalogueRow* catalogue_row(std::string_view name);

// The engine's words: "quick listing", "frontier", "twin classes", ..., or "none".
std::string_view engine_name(Engine engine);

}  // namespace priced_routes
