#include "subsets/subset_estimate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "model/cost_list.h"
#include "subsets/list_ranking.h"
#include "subsets/subset_cheapest.h"
#include "subsets/subset_count.h"

namespace priced_routes {

// A list (T, u, h) holds at most its partial routes ((|T| - 1)! orders of
// the nodes before u, |T| times as many with the half price paid; each
// order there with the share of inner edges present for each of its
// edges), the costs |T| edges can span and the rank; once rank routes are
// complete the bound prunes, to about half of all that at the middle rank,
// and below it to a power of the rank for each inner node (rates.h).
ListEntries list_pass_entries(const SubsetGraph& graph, double rank, const SubsetEngineRates& rates) {
  const int m = graph.m;
  Cost lightest = std::numeric_limits<Cost>::max();
  Cost heaviest = 0;
  double inner_edges = 0;
  for (int u = 0; u < m; ++u) {
    for (SubsetMask next = graph.neighbours[at(u)]; next != 0; next &= next - 1) {
      const Cost w = graph.weight[at(u)][at(std::countr_zero(next))];
      lightest = std::min(lightest, w);
      heaviest = std::max(heaviest, w);
      inner_edges += 0.5;
    }
  }
  const double weight_spread = heaviest >= lightest ? static_cast<double>(heaviest - lightest) : 0;
  const double density = m > 1 ? inner_edges / (m * (m - 1) / 2.0) : 1;
  ListEntries held;
  std::vector<double> layers(at(m) + 1, 0);  // the entries of the layer of t-sets, unpruned
  double orders = 1;                         // of the nodes before u, edges present
  for (int t = 1; t <= m; ++t) {
    if (t > 1) orders *= (t - 1) * density;
    const double costs = t * weight_spread + 1;
    layers[at(t)] = static_cast<double>(layer_states(m, t)) *
                    (std::min({orders, costs, rank}) + std::min({orders * t, costs, rank}));
    held.all += layers[at(t)];
  }
  held.two_layers = most_of_two_layers(m, [&](int t) { return layers[at(t)]; });
  const double pruned = std::min(rates.list_entries_pruned_share,
                                 rates.list_entries_per_rank_node * m * std::pow(rank, rates.list_entries_rank_power) /
                                     std::max(held.all, 1.0));
  return {pruned * held.all, pruned * held.two_layers};
}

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
  const ListEntries entries = list_pass_entries(graph, rank, rates);
  // Its threads are worth the more the longer it runs (list_spread_seconds).
  const double one_thread = steps / rates.list_steps_per_second + entries.all / rates.list_entries_per_second;
  estimate.seconds += one_thread / (1 + (speedup - 1) * one_thread / (one_thread + rates.list_spread_seconds));
  // The two layers alive, and their entries gathered once more.
  estimate.bytes = std::max(estimate.bytes, list_pass_bytes(m) + 1.5 * entries.two_layers * sizeof(CostCount));
  return estimate;
}

}  // namespace priced_routes
