#include "frontier/frontier_estimate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "frontier/counter_forecast.h"
#include "frontier/frontier_layers.h"
#include "kit/threads.h"
#include "model/frontier_plan.h"

namespace priced_routes {

namespace {

// The states of every layer of `plan`: the sample's, then each further
// layer as the counter foresees one of its frontier's nodes
// (foreseen_layer_states, counter_forecast.h: the same states). Whether
// they are all exact.
struct LayerStates {
  std::vector<double> states;
  bool exact = false;
  RateSample built{};  // the sample's states, and the seconds they took on this thread
};

LayerStates estimated_layer_states(const FrontierPlan& plan) {
  const double start = thread_seconds();
  const std::vector<std::size_t> sample = frontier_layer_sizes(plan, kFrontierEngineRates.sample_states);
  const double seconds = thread_seconds() - start;
  std::vector<double> states(sample.begin(), sample.end());
  double built = 0;
  for (const double layer : states) built += layer;
  const RateSample timed{built, seconds};
  const std::size_t layers = plan.steps.size() + 1;
  if (states.size() == layers) return {states, true, timed};
  const std::vector<int> sizes = frontier_sizes(plan);  // sizes[i]: after step i, so of layer i + 1
  for (std::size_t layer = states.size(); layer < layers; ++layer) {
    states.push_back(foreseen_layer_states(sizes[layer - 1]));
  }
  return {states, false, timed};
}

}  // namespace

Estimate frontier_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads) {
  const FrontierEngineRates& rates = kFrontierEngineRates;
  const FrontierPlan& plan = network.frontier_plan();
  if (plan.width > kMaxFrontierWidth) return kCannot;
  const auto [states, exact, built] = estimated_layer_states(plan);
  const bool lists = k >= 1;
  // The costs a route can take: 0 up to every weight of the plan, and up to
  // n - 1 of the heaviest, as a route has at most n - 1 edges.
  double weights = 0;
  double heaviest = 0;
  for (const FrontierStep& step : plan.steps) {
    weights += step.weight;
    heaviest = std::max(heaviest, static_cast<double>(step.weight));
  }
  const double span = 1 + std::min(weights, std::max(network.graph().n - 1, 0) * heaviest);
  // Where k passes the costs a route can take, equal costs share an entry:
  // fewer entries per unit of rank.
  const double per_rank =
      rates.entries_per_rank * std::pow(std::min(1.0, span / std::max(k, 1)), rates.entries_rank_fall);
  double total_states = 0;
  double largest = 0;
  double entries = 0;
  double largest_entries = 0;
  // A layer's lists hold the costs of the edges of the steps before it: no
  // more values than those weights add up to, which bounds the first layers
  // far below the span (on ladders of 2 x 24 at the middle rank, lists
  // bound by the values a cost can take, this halves the entries foreseen).
  double weights_before = 0;
  for (std::size_t l = 0; l < states.size(); ++l) {
    const double layer = states[l];
    total_states += layer;
    largest = std::max(largest, layer);
    if (l > 0) weights_before += plan.steps[l - 1].weight;
    if (!lists) continue;
    const double values = std::min(span, 1 + weights_before);
    const double kept = std::min(2 * layer * std::min(values, static_cast<double>(k)), per_rank * k);
    entries += kept;
    largest_entries = std::max(largest_entries, kept);
  }
  const double used = threads != 0 ? threads : usable_cpus();
  const auto one_thread_at = [&](double speed) {
    return (total_states / rates.states_per_second + 2 * total_states / rates.payloads_per_second +
            entries / rates.merges_per_second) / speed;
  };
  const bool measuring =
      worth_measuring(one_thread_at(1) / thread_spread(std::min(used, double{kMaxThreads}), rates.core_per_thread));
  // Every pass's rate scaled by how much faster the sample was built here
  // than on the benchmark machine.
  Estimate estimate;
  estimate.rate = measuring ? measured_rate(built, rates.sample_states_per_second, "sampled states")
                                  : constant_rate(rates.sample_states_per_second, "sampled states");
  const double speed = estimate.rate.per_second / rates.sample_states_per_second;
  const double one_thread = one_thread_at(speed);
  const double cores = spread_here(static_cast<unsigned>(used), rates.core_per_thread, measuring);
  estimate.rate.cores = cores;
  estimate.seconds = one_thread * ((1 - rates.shared_work) + rates.shared_work / cores);
  estimate.bytes = rates.bytes_per_state * total_states + rates.bytes_per_layer_state * largest +
                   rates.entry_bytes * largest_entries * (rates.list_copies + rates.list_copies_per_thread * used);
  estimate.sure = exact && (!lists || one_thread < 0.1);
  return estimate;
}

}  // namespace priced_routes
