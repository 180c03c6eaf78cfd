#include "solver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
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

double listing_seconds(const WideCount& count) {
  if (!count.fits_word()) return HUGE_VAL;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxListingThreads);
  return static_cast<double>(count.low_word()) / (kListedRoutesPerSecond * threads);
}

// A counting engine's two runs: counting alone, then with cost lists.
struct CountingEngine {
  Engine name;
  // The count, and the states whose lists the second run would fill; none if it declines.
  std::optional<std::pair<WideCount, double>> (*count)(const PreparedNetwork&);
  std::optional<Answer> (*answer)(const PreparedNetwork&, std::int32_t k);
  double entries_per_second;
  bool ranks_from_either_end;  // high ranks are taken from the top, so lists hold min(k, C - k + 1)
};

const CountingEngine kFrontier{
    Engine::frontier,
    [](const PreparedNetwork& network) -> std::optional<std::pair<WideCount, double>> {
      FrontierStats stats;
      const std::optional<Answer> counted = frontier_answer(network, 0, {.stats = &stats});
      if (!counted) return std::nullopt;
      return std::pair{counted->count, static_cast<double>(stats.total_states)};
    },
    [](const PreparedNetwork& network, std::int32_t k) { return frontier_answer(network, k); },
    kFrontierEntriesPerSecond,
    false,
};

const CountingEngine kSubset{
    Engine::subset,
    [](const PreparedNetwork& network) -> std::optional<std::pair<WideCount, double>> {
      const std::optional<Answer> counted = subset_answer(network, 0);
      if (!counted) return std::nullopt;
      const int m = network.inner_nodes();
      return std::pair{counted->count, 2.0 * m * std::ldexp(1.0, m)};  // (set, last node, half bit)
    },
    [](const PreparedNetwork& network, std::int32_t k) { return subset_answer(network, k); },
    kSubsetEntriesPerSecond,
    true,
};

// Steps 2 and 3 with one counting engine; none when it declines.
std::optional<Choice> count_then_answer(const CountingEngine& engine, const PreparedNetwork& network, std::int32_t k,
                                        double span) {
  const auto counted = engine.count(network);
  if (!counted) return std::nullopt;
  const auto& [count, states] = *counted;
  if (k < 1 || WideCount(static_cast<std::uint64_t>(k)) > count) return Choice{Answer{count, std::nullopt}, engine.name};
  double rank = k;
  if (engine.ranks_from_either_end && count.fits_word()) {
    rank = std::min(rank, static_cast<double>(count.low_word()) - k + 1);
  }
  const double list_seconds = states * std::min(rank, span) / engine.entries_per_second;
  if (listing_seconds(count) < list_seconds) return Choice{listing_answer(network, k), Engine::listing};
  if (std::optional<Answer> answer = engine.answer(network, k)) return Choice{*answer, engine.name};
  return std::nullopt;
}

}  // namespace

Choice choose_and_answer(const Network& network) {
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
  for (const CountingEngine* engine : {subset_first ? &kSubset : &kFrontier, subset_first ? &kFrontier : &kSubset}) {
    if (!(engine == &kSubset ? subset_fits : frontier_fits)) continue;
    if (std::optional<Choice> choice = count_then_answer(*engine, prepared, k, span)) return *choice;
  }
  return {listing_answer(prepared, k), Engine::listing};
}

Answer answer_question(const Network& network) { return choose_and_answer(network).answer; }

}  // namespace priced_routes
