#include "frontier/counter_forecast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frontier/frontier_moves.h"
#include "frontier/layer_stream.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/uint128.h"

namespace priced_routes {

std::vector<int> frontier_sizes(const FrontierPlan& plan) {
  std::vector<int> sizes;
  std::uint64_t used = 0;
  for (const FrontierStep& step : plan.steps) {
    used |= (std::uint64_t{1} << step.slot_x) | (std::uint64_t{1} << step.slot_y);
    used &= ~step.leaving;
    sizes.push_back(std::popcount(used));
  }
  return sizes;
}

namespace {

// The mean degree of the graph a plan walks: an edge a step, and each node
// once leaving its slot or still in one after the last step.
double mean_degree(const FrontierPlan& plan, const std::vector<int>& sizes) {
  int nodes = sizes.empty() ? 0 : sizes.back();
  for (const FrontierStep& step : plan.steps) nodes += std::popcount(step.leaving);
  return nodes > 0 ? 2 * static_cast<double>(plan.steps.size()) / nodes : 0;
}

}  // namespace

double foreseen_layer_states(int frontier_nodes, const FrontierCounterRates& rates) {
  return rates.layer_share * std::pow(rates.layer_growth, frontier_nodes);
}

LayerForecast forecast_layers(const FrontierPlan& plan, std::size_t memory_budget, const FrontierCounterRates& rates) {
  MemoryBudget budget(std::min(memory_budget, kDefaultMemoryBudget));
  ThreadTeam one(1);
  const double start = thread_seconds();
  const LayerRun<1> built = FrontierMoves<std::uint64_t>::fits(plan.width)
                                ? stream_layers<std::uint64_t, 1>(plan, 0, one, budget, nullptr, rates.forecast_states)
                                : stream_layers<Uint128, 1>(plan, 0, one, budget, nullptr, rates.forecast_states);
  LayerForecast forecast;
  forecast.built.seconds = thread_seconds() - start;
  for (const std::size_t states : built.layer_states) {
    forecast.largest = std::max(forecast.largest, static_cast<double>(states));
    forecast.total += static_cast<double>(states);
  }
  forecast.built.work = forecast.total;
  forecast.sure = built.totals.has_value();
  if (!forecast.sure) {
    forecast.largest = std::max(forecast.largest, rates.layer_factor * std::pow(rates.layer_growth, plan.width));
    // The layers not built, by two foresights: each a share of the largest
    // on average, and each from its own frontier's nodes
    // (foreseen_layer_states). The first holds dense networks, the second
    // sparse ones: on random networks of 40 to 49 nodes and mean degree 4
    // to 5 they came to 0.8 to 8 and 0.4 to 2.3 times the states, on
    // random 30 / 120 (mean degree 8) to 0.5 to 3.2 and 0.17 to 1.1 times,
    // where node sets count in a third of the time of the largest. So the
    // two are weighed in ratio by the mean degree, from the sparse one alone
    // at sparse_degree to the dense one alone at dense_degree.
    const std::vector<int> sizes = frontier_sizes(plan);
    const std::size_t first = std::max<std::size_t>(built.layer_states.size(), 1);
    double by_frontier = 0;
    for (std::size_t layer = first; layer < plan.steps.size(); ++layer) {
      by_frontier += foreseen_layer_states(sizes[layer - 1], rates);
    }
    const double by_largest = static_cast<double>(plan.steps.size() - std::min(plan.steps.size(), first)) *
                              rates.layer_mean_share * forecast.largest;
    const double dense = std::clamp((mean_degree(plan, sizes) - rates.sparse_degree) /
                                        (rates.dense_degree - rates.sparse_degree), 0.0, 1.0);
    if (by_frontier > 0) forecast.total += std::pow(by_largest, dense) * std::pow(by_frontier, 1 - dense);
  }
  return forecast;
}

double bytes_per_state(int width, std::size_t moduli) {
  // Its entry in the layer made (grown by an eighth at a time), what is left
  // of the layer read, which is released as it is read, and its index
  // slots (two on average).
  const double key = FrontierMoves<std::uint64_t>::fits(width) ? 8 : 16;
  return 1.3 * (key + 16 * static_cast<double>(moduli)) + 2 * sizeof(std::uint32_t);
}

Estimate counter_estimate(const FrontierPlan& plan, std::size_t moduli, unsigned threads, std::size_t memory_budget,
                          const FrontierCounterRates& rates) {
  const LayerForecast forecast = forecast_layers(plan, memory_budget, rates);
  const bool at_once = every_modulus_at_once(plan.width, moduli, memory_budget, [&] { return forecast.largest; });
  const double passes = at_once ? 1 : static_cast<double>(moduli);
  const double bytes = forecast.largest * bytes_per_state(plan.width, at_once ? moduli : 1);
  // Rated with one modulus a pass; each more in a pass costs about a quarter more.
  const double work = forecast.total * passes * (at_once ? (3 + static_cast<double>(moduli)) / 4 : 1);
  EstimateRate rate = measured_rate(forecast.built, rates.states_per_second / rates.sample_share, "states");
  rate.per_second *= rates.sample_share;
  rate.cores = spread_here(threads, rates.thread_gain,
                           worth_measuring(work / (rate.per_second * thread_spread(threads, rates.thread_gain))));
  return {work / (rate.per_second * rate.cores), bytes, forecast.sure, rate};
}

}  // namespace priced_routes
