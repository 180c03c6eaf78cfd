#include "subsets/subset_estimate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kit/threads.h"
#include "model/cost_list.h"
#include "subsets/list_ranking.h"
#include "subsets/subset_cheapest.h"
#include "subsets/subset_count.h"

namespace priced_routes {

namespace {

// The list entries the list pass makes: over all layers, and in its largest.
struct ListEntries {
  double all = 0;
  double largest_layer = 0;
};

// A state (T, u, h) of t nodes lists at most `rank` costs, at most the
// routes from node 1 through T to u ((t - 1)! orders on a complete graph,
// times the density of its edges per further node; t times as many with
// the half-price edge among them) and at most the costs t + 1 edges can
// span; of them, the bound keeps about list_kept_factor * (rank /
// count)^list_kept_power (all where the count is not known).
ListEntries list_entries(const SubsetGraph& graph, double rank, std::optional<WideCount> count,
                         const SubsetEngineRates& rates) {
  const int m = graph.m;
  Cost lightest = std::numeric_limits<Cost>::max();
  Cost heaviest = 0;
  double joined = 0;
  for (int u = 0; u < m; ++u) {
    joined += std::popcount(graph.neighbours[at(u)]);
    for (SubsetMask next = graph.neighbours[at(u)]; next != 0; next &= next - 1) {
      const Cost w = graph.weight[at(u)][at(std::countr_zero(next))];
      lightest = std::min(lightest, w);
      heaviest = std::max(heaviest, w);
    }
  }
  const double weight_spread = heaviest >= lightest ? static_cast<double>(heaviest - lightest) : 0;
  const double density = m > 1 ? joined / (static_cast<double>(m) * (m - 1)) : 1;
  double kept = 1;
  if (count) {
    const double routes = std::strtod(count->to_string().c_str(), nullptr);
    if (routes > 0) kept = std::min(1.0, rates.list_kept_factor * std::pow(rank / routes, rates.list_kept_power));
  }
  ListEntries entries;
  double routes_to_u = 1;  // (t - 1)! density^(t - 1)
  for (int t = 1; t <= m; ++t) {
    if (t > 1) routes_to_u *= (t - 1) * density;
    const double spread = weight_spread * (t + 1) + 1;
    const double states = static_cast<double>(layer_states(m, t));  // (T, u) with u in T
    const double layer = states * kept *
                         (std::min({rank, routes_to_u, spread}) + std::min({rank, t * routes_to_u, spread}));
    entries.all += layer;
    entries.largest_layer = std::max(entries.largest_layer, layer);
  }
  return entries;
}

}  // namespace

Estimate subset_passes_estimate(const SubsetGraph& graph, std::int32_t k, unsigned threads,
                                std::optional<WideCount> count, std::size_t memory_budget,
                                const SubsetEngineRates& rates) {
  const int m = graph.m;
  // Its threads are worth at most the cores they get here, measured where
  // the count pass alone on one thread takes long enough to matter.
  const double pass_steps = all_layer_steps(m);
  const double speedup = spread_here(threads, rates.thread_gain, worth_measuring(pass_steps / rates.count_steps_per_second));
  // The count pass: a state (T, u) costs two steps and one per class sum it
  // adds, and a node it adds or takes away one by one costs one; over every
  // set holding u, 2^(m-2) (2 (1 + sums) + ones) steps.
  const CountPlan plan = count_plan(graph);
  double units = 0;
  for (int u = 0; u < m; ++u) {
    const int ones = std::popcount(plan.plus[at(u)]) + std::popcount(plan.minus[at(u)]);
    units += 2.0 * (1 + std::popcount(plan.summed[at(u)])) + ones;
  }
  units = std::ldexp(units, m - 2);
  Estimate estimate;
  estimate.rate = constant_rate(rates.count_steps_per_second, "count steps");
  estimate.rate.cores = speedup;
  estimate.seconds = units / (estimate.rate.per_second * speedup);
  estimate.bytes = count_pass_bytes(m, plan.classes);
  auto within_budget = [&](const Estimate& e) { return e.bytes <= static_cast<double>(memory_budget) ? e : kCannot; };
  if (k < 1) return within_budget(estimate);

  // The rank the second pass seeks: from the top past the middle, when the count tells.
  double rank = k;
  if (count) {
    if (*count < WideCount(static_cast<std::uint64_t>(k))) return within_budget(estimate);
    if (*count < WideCount(2 * static_cast<std::uint64_t>(k) - 1)) {
      rank = static_cast<double>(count->low_word()) - k + 1;
    }
  }
  const double steps = pass_steps;
  estimate.sure = false;
  if (rank <= 1) {
    estimate.seconds += steps / (rates.cheapest_steps_per_second * speedup);
    estimate.bytes = std::max(estimate.bytes, cheapest_pass_bytes(m));
    return within_budget(estimate);
  }
  const ListEntries lists = list_entries(graph, rank, count, rates);
  // The list pass spreads less than the others (its gathers merge under one lock).
  const double list_one_thread = steps / rates.list_steps_per_second + lists.all / rates.list_entries_per_second;
  const double list_constant_spread = thread_spread(std::min(threads, kMaxThreads), rates.list_thread_gain);
  estimate.rate.cores = spread_here(threads, rates.list_thread_gain, worth_measuring(list_one_thread / list_constant_spread));
  estimate.seconds += list_one_thread / estimate.rate.cores;
  // Each entry of a layer gathered about three times over (the layer read, the one written, the gathers).
  estimate.bytes = std::max(estimate.bytes, list_pass_bytes(m) + 3 * lists.largest_layer * sizeof(CostCount));
  return estimate;
}

}  // namespace priced_routes
