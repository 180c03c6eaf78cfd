#include "subsets/subset_estimate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "model/cost_list.h"
#include "subsets/list_ranking.h"
#include "subsets/subset_cheapest.h"
#include "subsets/subset_count.h"

namespace priced_routes {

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
  // A list holds at most `rank` routes and no more costs than a route of m+1 edges can span.
  Cost lightest = std::numeric_limits<Cost>::max();
  Cost heaviest = 0;
  for (int u = 0; u < m; ++u) {
    for (SubsetMask next = graph.neighbours[at(u)]; next != 0; next &= next - 1) {
      const Cost w = graph.weight[at(u)][at(std::countr_zero(next))];
      lightest = std::min(lightest, w);
      heaviest = std::max(heaviest, w);
    }
  }
  const double spread = heaviest >= lightest ? static_cast<double>(heaviest - lightest) * (m + 1) + 1 : 1;
  const double entries = static_cast<double>(m) * m * std::min(rank, spread);
  estimate.seconds += (steps / rates.list_steps_per_second + entries / rates.list_entries_per_second) / speedup;
  // Each entry gathered about three times over (the layer read, the one written, the gathers).
  estimate.bytes = std::max(estimate.bytes, list_pass_bytes(m) + 3 * entries * sizeof(CostCount));
  return estimate;
}

}  // namespace priced_routes
