#include "solver.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "frontier_engine.h"
#include "listing_engine.h"
#include "memory_budget.h"
#include "prepared_network.h"
#include "route_graph.h"
#include "subset_engine.h"

namespace priced_routes {

namespace {

// The values a route's cost can take: at most (edges of a route) times
// (spread of the weights), since each edge adds one weight or its half.
double cost_span(const RouteGraph& graph) {
  Weight lightest = 0;
  Weight heaviest = 0;
  for (int x = 1; x <= graph.n; ++x) {
    for (NodeSet rest = graph.neighbours[at(x)]; rest != 0; rest &= rest - 1) {
      const Weight w = graph.weight[at(x)][at(std::countr_zero(rest))];
      lightest = lightest == 0 ? w : std::min(lightest, w);
      heaviest = std::max(heaviest, w);
    }
  }
  int nodes = 0;
  for (int x = 1; x <= graph.n; ++x) nodes += graph.neighbours[at(x)] != 0 ? 1 : 0;
  return (static_cast<double>(heaviest) - lightest + 1) * std::max(nodes - 1, 1);
}

// What every step of one choice reads: the network, its rank, and the options resolved.
struct Question {
  const PreparedNetwork& network;
  std::int32_t k;
  unsigned threads;           // at least 1
  std::size_t memory_budget;  // bytes
  ProgressSink* progress;     // may be null
};

// The time listing takes for `priced_routes`, shared by the question's threads.
double listing_seconds(double priced_routes, unsigned threads) {
  return priced_routes / (kListedRoutesPerSecond * std::min(threads, kMaxListingThreads));
}

// The count as a double, to the nearest it can hold; for estimates and words.
double approximately(const WideCount& count) { return std::strtod(count.to_string().c_str(), nullptr); }

// A stage about to run, told to the sink when there is one.
void begin_stage(ProgressSink* progress, const std::string& what, double estimated_seconds) {
  if (progress != nullptr) progress->stage(what, estimated_seconds);
}

// Step 4, and step 3 where listing is estimated cheaper: every route walked
// on the question's threads, told as a stage of the known count, or of an
// estimate when there is none. Listing reports its share done only when it
// is estimated to take kListingProgressSeconds or more: weighing its
// prefixes for that takes a thread's time, a quarter of a short run's on two
// cores.
Answer list_routes(const Question& question, const std::optional<WideCount>& count) {
  ProgressSink* reported = nullptr;
  if (question.progress != nullptr) {
    const double routes =
        count ? approximately(*count) : estimated_priced_routes(question.network, kEstimateWalks);
    const bool exact = count && count->fits_word() && count->low_word() < 1'000'000;
    const double seconds = listing_seconds(routes, question.threads);
    begin_stage(question.progress,
                std::string("listing ") + (exact ? "" : "about ") + rough_count(routes) + " priced routes", seconds);
    if (seconds >= kListingProgressSeconds) reported = question.progress;
  }
  // No deadline is given, so listing always answers.
  return *listing_answer(question.network, question.k, {.threads = question.threads, .progress = reported});
}

// A counting engine's two runs: counting alone, then with cost lists.
struct CountingEngine {
  Engine name;
  // The count, and the states whose lists the second run would fill; none if it declines.
  std::optional<std::pair<WideCount, double>> (*count)(const Question&);
  std::optional<Answer> (*answer)(const Question&);
  double entries_per_second;
  bool ranks_from_either_end;  // high ranks are taken from the top, so lists hold min(k, C - k + 1)
};

const CountingEngine kFrontier{
    Engine::frontier,
    [](const Question& question) -> std::optional<std::pair<WideCount, double>> {
      FrontierStats stats;
      const std::optional<Answer> counted = frontier_answer(
          question.network, 0,
          {.memory_budget = question.memory_budget, .stats = &stats, .progress = question.progress});
      if (!counted) return std::nullopt;
      return std::pair{counted->count, static_cast<double>(stats.total_states)};
    },
    [](const Question& question) {
      return frontier_answer(question.network, question.k,
                             {.memory_budget = question.memory_budget, .progress = question.progress});
    },
    kFrontierEntriesPerSecond,
    false,
};

const CountingEngine kSubset{
    Engine::subset,
    [](const Question& question) -> std::optional<std::pair<WideCount, double>> {
      const std::optional<Answer> counted =
          subset_answer(question.network, 0, {.memory_budget = question.memory_budget, .progress = question.progress});
      if (!counted) return std::nullopt;
      const int m = question.network.inner_nodes();
      return std::pair{counted->count, 2.0 * m * std::ldexp(1.0, m)};  // (set, last node, half bit)
    },
    [](const Question& question) {
      return subset_answer(question.network, question.k,
                           {.memory_budget = question.memory_budget, .progress = question.progress});
    },
    kSubsetEntriesPerSecond,
    true,
};

// Milliseconds since the last lap, for the explanation's stages.
class Stopwatch {
 public:
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

void add_reason(Explanation& explanation, const std::string& phrase) {
  if (!explanation.reason.empty()) explanation.reason += "; ";
  explanation.reason += phrase;
}

// A counting run as a stage: why it was tried, its work in words and its
// estimated seconds.
struct CountStage {
  std::string why;
  std::string what;
  double seconds = 0;
};

// Steps 2 and 3 with one counting engine: fills in the choice, or returns
// false when the engine declines, with the count in `known_count` if it
// declined only for its cost lists.
bool count_then_answer(const CountingEngine& engine, const Question& question, double span, const CountStage& stage,
                       std::optional<WideCount>& known_count, Choice& choice) {
  Explanation& explanation = choice.explanation;
  const std::string declined = std::string(engine_name(engine.name)) + " declined at its memory budget";
  Stopwatch stopwatch;
  begin_stage(question.progress, stage.what, stage.seconds);
  const auto counted = engine.count(question);
  explanation.counting_ms += stopwatch.lap();
  if (!counted) {
    add_reason(explanation, declined);
    return false;
  }
  const auto& [count, states] = *counted;
  known_count = count;
  const std::int32_t k = question.k;
  const std::string counting = stage.why + ": " + std::string(engine_name(engine.name)) + " engine";
  if (k < 1 || WideCount(static_cast<std::uint64_t>(k)) > count) {
    add_reason(explanation, counting + ", counting alone (no k-th cost)");
    choice.answer = Answer{count, std::nullopt};
    choice.chosen = engine.name;
    return true;
  }
  double rank = k;
  if (engine.ranks_from_either_end && count.fits_word()) {
    rank = std::min(rank, static_cast<double>(count.low_word()) - k + 1);
  }
  const double entries = states * std::min(rank, span);
  const double list_seconds = entries / engine.entries_per_second;
  // Listing's counts are 64-bit words: past one it is never the cheaper.
  if (count.fits_word() && listing_seconds(approximately(count), question.threads) < list_seconds) {
    add_reason(explanation, counting + " counted; listing is estimated faster than the cost lists");
    choice.answer = list_routes(question, count);
    choice.chosen = Engine::listing;
  } else {
    begin_stage(question.progress, "ranking the costs by lists of about " + rough_count(entries) + " entries",
                list_seconds);
    if (std::optional<Answer> answer = engine.answer(question)) {
      add_reason(explanation, counting);
      choice.answer = *answer;
      choice.chosen = engine.name;
    } else {
      add_reason(explanation, counting + " counted; " + declined + " for the cost lists");
    }
  }
  explanation.answering_ms += stopwatch.lap();
  return choice.chosen != Engine::none;
}

// Tells the sink the answer is in, however the solver leaves.
class FinishOnExit {
 public:
  explicit FinishOnExit(ProgressSink* progress) : progress_(progress) {}
  FinishOnExit(const FinishOnExit&) = delete;
  FinishOnExit& operator=(const FinishOnExit&) = delete;
  ~FinishOnExit() {
    if (progress_ != nullptr) progress_->finish();
  }

 private:
  ProgressSink* progress_;
};

}  // namespace

std::string_view engine_name(Engine engine) {
  switch (engine) {
    case Engine::quick_listing: return "quick listing";
    case Engine::frontier: return "frontier";
    case Engine::subset: return "subset";
    case Engine::listing: return "listing";
    case Engine::none: break;
  }
  return "none";
}

Choice choose_and_answer(const Network& network, const SolverOptions& options) {
  const FinishOnExit finish{options.progress};
  Stopwatch stopwatch;
  const PreparedNetwork prepared(network);
  const std::int32_t k = network.k;
  const Question question{prepared, k, options.threads != 0 ? options.threads : usable_cpus(),
                          options.memory_budget != 0 ? options.memory_budget : process_memory_budget(),
                          options.progress};
  Choice choice;
  Explanation& explanation = choice.explanation;
  explanation.edges = prepared.edges_read();
  explanation.edges_kept = prepared.graph().edge_count();
  explanation.inner_nodes = prepared.inner_nodes();
  explanation.threads = std::min(question.threads, kMaxListingThreads);
  explanation.memory_budget = question.memory_budget;
  explanation.prepare_ms = stopwatch.lap();

  std::optional<Answer> quick = quick_listing_answer(prepared, k, kQuickListingSteps);
  explanation.quick_listing_ms = stopwatch.lap();
  if (quick) {
    explanation.reason = "few routes: listed at once";
    choice.answer = *quick;
    choice.chosen = Engine::quick_listing;
    return choice;
  }
  const RouteGraph& graph = prepared.graph();
  const int width = prepared.frontier_plan().width;
  explanation.frontier_width = width;
  explanation.prepare_ms += stopwatch.lap();
  const int inner_nodes = prepared.inner_nodes();
  const bool frontier_fits = width <= kMaxFrontierWidthTried;
  const bool subset_fits = inner_nodes <= kMaxSubsetNodesTried;
  // Counting work in subset count steps: about edges * 4^width states for the frontier engine, each
  // kFrontierStatesPerSubsetStep times cheaper than a step of the subset engine's count pass.
  const double frontier_work = graph.edge_count() * std::ldexp(1.0, 2 * width) / kFrontierStatesPerSubsetStep;
  const bool subset_first = subset_fits && (!frontier_fits || subset_count_steps(inner_nodes) < frontier_work);

  const double span = cost_span(graph);
  const CountStage frontier_stage{
      "narrow frontier (width " + std::to_string(width) + ")",
      "counting the priced routes over about " + rough_count(frontier_work * kFrontierStatesPerSubsetStep) +
          " frontier states",
      frontier_work / kSubsetCountStepsPerSecond};
  const CountStage subset_stage{
      "few inner nodes (" + std::to_string(inner_nodes) + ")",
      "counting the priced routes through the subsets of " + std::to_string(inner_nodes) + " nodes",
      subset_count_steps(inner_nodes) / kSubsetCountStepsPerSecond};
  std::optional<WideCount> count;  // known once a counting engine has counted, even if it then declined
  for (const CountingEngine* engine : {subset_first ? &kSubset : &kFrontier, subset_first ? &kFrontier : &kSubset}) {
    const bool subset = engine == &kSubset;
    if (!(subset ? subset_fits : frontier_fits)) continue;
    if (count_then_answer(*engine, question, span, subset ? subset_stage : frontier_stage, count, choice)) {
      return choice;
    }
  }
  if (!frontier_fits && !subset_fits) {
    add_reason(explanation, "frontier too wide (width " + std::to_string(width) + ") and too many inner nodes (" +
                                std::to_string(inner_nodes) + ") to count");
  }
  add_reason(explanation, "listing every route");
  stopwatch.lap();
  choice.answer = list_routes(question, count);
  choice.chosen = Engine::listing;
  explanation.answering_ms += stopwatch.lap();
  return choice;
}

Answer answer_question(const Network& network) { return choose_and_answer(network).answer; }

}  // namespace priced_routes
