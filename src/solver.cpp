#include "solver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "frontier_engine.h"
#include "listing_engine.h"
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

// The time listing takes for `priced_routes`, shared by every thread.
double listing_seconds(double priced_routes) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxListingThreads);
  return priced_routes / (kListedRoutesPerSecond * threads);
}

// The count as a double, to the nearest it can hold; for estimates and words.
double approximately(const WideCount& count) { return std::strtod(count.to_string().c_str(), nullptr); }

// A stage about to run, told to the sink when there is one.
void begin_stage(ProgressSink* progress, const std::string& what, double estimated_seconds) {
  if (progress != nullptr) progress->stage(what, estimated_seconds);
}

// Listing, told as a stage: of the known count, or of an estimate when there is none.
Answer list_routes(const PreparedNetwork& network, std::int32_t k, ProgressSink* progress,
                   const std::optional<WideCount>& count) {
  if (progress != nullptr) {
    const double routes = count ? approximately(*count) : estimated_priced_routes(network, kEstimateWalks);
    const bool exact = count && count->fits_word() && count->low_word() < 1'000'000;
    begin_stage(progress, std::string("listing ") + (exact ? "" : "about ") + rough_count(routes) + " priced routes",
                listing_seconds(routes));
  }
  return listing_answer(network, k, {.progress = progress});
}

// A counting engine's two runs: counting alone, then with cost lists.
struct CountingEngine {
  Engine name;
  // The count, and the states whose lists the second run would fill; none if it declines.
  std::optional<std::pair<WideCount, double>> (*count)(const PreparedNetwork&, ProgressSink*);
  std::optional<Answer> (*answer)(const PreparedNetwork&, std::int32_t k, ProgressSink*);
  double entries_per_second;
  bool ranks_from_either_end;  // high ranks are taken from the top, so lists hold min(k, C - k + 1)
};

const CountingEngine kFrontier{
    Engine::frontier,
    [](const PreparedNetwork& network, ProgressSink* progress) -> std::optional<std::pair<WideCount, double>> {
      FrontierStats stats;
      const std::optional<Answer> counted = frontier_answer(network, 0, {.stats = &stats, .progress = progress});
      if (!counted) return std::nullopt;
      return std::pair{counted->count, static_cast<double>(stats.total_states)};
    },
    [](const PreparedNetwork& network, std::int32_t k, ProgressSink* progress) {
      return frontier_answer(network, k, {.progress = progress});
    },
    kFrontierEntriesPerSecond,
    false,
};

const CountingEngine kSubset{
    Engine::subset,
    [](const PreparedNetwork& network, ProgressSink* progress) -> std::optional<std::pair<WideCount, double>> {
      const std::optional<Answer> counted = subset_answer(network, 0, {.progress = progress});
      if (!counted) return std::nullopt;
      const int m = network.inner_nodes();
      return std::pair{counted->count, 2.0 * m * std::ldexp(1.0, m)};  // (set, last node, half bit)
    },
    [](const PreparedNetwork& network, std::int32_t k, ProgressSink* progress) {
      return subset_answer(network, k, {.progress = progress});
    },
    kSubsetEntriesPerSecond,
    true,
};

// A counting run as a stage: its work in words and its estimated seconds.
struct CountStage {
  std::string what;
  double seconds = 0;
};

// Steps 2 and 3 with one counting engine; none when it declines, with the
// count in `count` if it declined only for its cost lists.
std::optional<Choice> count_then_answer(const CountingEngine& engine, const PreparedNetwork& network, std::int32_t k,
                                        double span, const CountStage& stage, ProgressSink* progress,
                                        std::optional<WideCount>& known_count) {
  begin_stage(progress, stage.what, stage.seconds);
  const auto counted = engine.count(network, progress);
  if (!counted) return std::nullopt;
  const auto& [count, states] = *counted;
  known_count = count;
  if (k < 1 || WideCount(static_cast<std::uint64_t>(k)) > count) return Choice{Answer{count, std::nullopt}, engine.name};
  double rank = k;
  if (engine.ranks_from_either_end && count.fits_word()) {
    rank = std::min(rank, static_cast<double>(count.low_word()) - k + 1);
  }
  const double entries = states * std::min(rank, span);
  const double list_seconds = entries / engine.entries_per_second;
  // Listing's counts are 64-bit words: past one it is never the cheaper.
  if (count.fits_word() && listing_seconds(approximately(count)) < list_seconds) {
    return Choice{list_routes(network, k, progress, count), Engine::listing};
  }
  begin_stage(progress, "ranking the costs by lists of about " + rough_count(entries) + " entries", list_seconds);
  if (std::optional<Answer> answer = engine.answer(network, k, progress)) return Choice{*answer, engine.name};
  return std::nullopt;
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

Choice choose_and_answer(const Network& network, const SolverOptions& options) {
  ProgressSink* const progress = options.progress;
  const FinishOnExit finish{progress};
  const PreparedNetwork prepared(network);
  const std::int32_t k = network.k;
  if (std::optional<Answer> quick = quick_listing_answer(prepared, k, kQuickListingSteps)) {
    return {*quick, Engine::quick_listing};
  }
  const RouteGraph& graph = prepared.graph();
  const int width = prepared.frontier_plan().width;
  const int inner_nodes = prepared.inner_nodes();
  const bool frontier_fits = width <= kMaxFrontierWidthTried;
  const bool subset_fits = inner_nodes <= kMaxSubsetNodesTried;
  // Counting work in subset count steps: about edges * 4^width states for the frontier engine, each
  // kFrontierStatesPerSubsetStep times cheaper than a step of the subset engine's count pass.
  const double frontier_work = graph.edge_count() * std::ldexp(1.0, 2 * width) / kFrontierStatesPerSubsetStep;
  const bool subset_first = subset_fits && (!frontier_fits || subset_count_steps(inner_nodes) < frontier_work);

  const double span = cost_span(graph);
  const CountStage frontier_stage{
      "counting the priced routes over about " + rough_count(frontier_work * kFrontierStatesPerSubsetStep) +
          " frontier states",
      frontier_work / kSubsetCountStepsPerSecond};
  const CountStage subset_stage{
      "counting the priced routes through the subsets of " + std::to_string(inner_nodes) + " nodes",
      subset_count_steps(inner_nodes) / kSubsetCountStepsPerSecond};
  std::optional<WideCount> count;
  for (const CountingEngine* engine : {subset_first ? &kSubset : &kFrontier, subset_first ? &kFrontier : &kSubset}) {
    const bool subset = engine == &kSubset;
    if (!(subset ? subset_fits : frontier_fits)) continue;
    if (std::optional<Choice> choice =
            count_then_answer(*engine, prepared, k, span, subset ? subset_stage : frontier_stage, progress, count)) {
      return *choice;
    }
  }
  return {list_routes(prepared, k, progress, count), Engine::listing};
}

Answer answer_question(const Network& network) { return choose_and_answer(network).answer; }

}  // namespace priced_routes
