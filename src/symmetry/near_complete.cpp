/*
 * Counts priced routes by inclusion and exclusion over the missing pairs, and predicts what such a
 * count would cost. The count first settles how each component is tallied, so that a hopeless one
 * declines before any tally is allocated. It then tallies the components in turn through one
 * shared buffer, convolves each into the running forests, and prices the total once at the end.
 * The estimate makes the same choice per component but tallies nothing.
 */
#include "symmetry/near_complete.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/route_graph.h"
#include "symmetry/forest_frontier.h"
#include "symmetry/forest_frontier_plan.h"
#include "symmetry/forest_tally.h"
#include "symmetry/forest_terms.h"
#include "symmetry/forest_walk.h"

namespace priced_routes {

// Below two nodes there is no pair to miss, and missing_pairs_of would list node 1 twice for n =
// 1.
int missing_pairs(const PreparedNetwork& network) {
  if (network.graph().n < 2) return 0;
  return static_cast<int>(missing_pairs_of(network.graph()).missing.size());
}

double near_complete_subsets(const PreparedNetwork& network, const NearCompleteOptions& options) {
  if (network.graph().n < 2) return 0;
  double subsets = 0;
  for (const std::vector<Pair>& component : components_of(missing_pairs_of(network.graph()).missing)) {
    if (walked(component, network.graph().n, options.largest_walk)) {
      subsets += forest_bound(component, network.graph().n);
    }
  }
  return subsets;
}

std::optional<WideCount> near_complete_count(const PreparedNetwork& network, const NearCompleteOptions& options) {
  const RouteGraph& graph = network.graph();
  if (graph.n < 2) return WideCount(0);
  const MissingPairs nodes = missing_pairs_of(graph);
  const std::vector<std::vector<Pair>> components = components_of(nodes.missing);
  // Sized by the whole network rather than by a component, so that the cell indices of different
  // components can be added.
  const TallyShape shape{static_cast<int>(nodes.inner.size())};
  // Whether each component is walked, and the frontier programme's plan of the others.
  std::vector<bool> walks(components.size());
  std::vector<ForestFrontierPlan> plans(components.size());
  for (std::size_t c = 0; c < components.size(); ++c) {
    walks[c] = walked(components[c], graph.n, options.largest_walk);
    // A walked component keeps its empty plan, which is not read later.
    if (walks[c]) continue;
    plans[c] = forest_frontier_plan(components[c], graph.n);
    if (!frontier_within(components[c], plans[c], graph.n, shape, options)) return std::nullopt;
  }
  MemoryBudget budget(options.memory_budget);
  if (!budget.allows(shape.bytes())) return std::nullopt;

  ForestConvolution forests(shape);
  std::vector<std::uint64_t> local(shape.cells());
  // Each sum is at most the sum over the routes R of the complete network
  // of |R| 2^|R in F|, as a route passes every subset of its missing pairs:
  // under 2^48 * 3.4e61 < 2^256, so neither can overflow.
  SignedCount sum;
  for (std::size_t c = 0; c < components.size(); ++c) {
    // The walk only increments cells, so counts left by the component before would be taken for
    // this one's.
    std::fill(local.begin(), local.end(), 0);
    if (walks[c]) {
      ForestWalk walk(components[c], graph.n, shape, options.deadline, local);
      if (!walk.walk(0)) return std::nullopt;
      // Lone 1-n paths bypass the convolution: joined with pairs of another component they would
      // pass no route, so they count once, by themselves.
      sum.plus += WideCount(walk.lone_path_plus());
      sum.minus += WideCount(walk.lone_path_minus());
    } else if (!tally_by_frontier(plans[c], graph.n, shape, options, budget, shape.bytes(), local, sum)) {
      return std::nullopt;
    }
    forests.add_component(local);
  }
  // Path 1-2-3 lacks only the pair 1-3: the empty forest prices at 1 + 2 = 3, the lone path 1-3
  // put 1 in minus, and 3 - 1 = 2 is the one route's two edges.
  forests.price(sum);
  return sum.value();
}

Estimate near_complete_estimate(const PreparedNetwork& network, const NearCompleteOptions& options) {
  const RouteGraph& graph = network.graph();
  const TallyShape shape{network.inner_nodes()};
  Estimate estimate{.seconds = static_cast<double>(shape.cells()) / kNearCompleteRates.cells_per_second,
                    .bytes = static_cast<double>(shape.bytes())};
  if (graph.n < 2) return estimate;
  for (const std::vector<Pair>& component : components_of(missing_pairs_of(graph).missing)) {
    if (walked(component, graph.n, options.largest_walk)) {
      estimate.seconds += forest_bound(component, graph.n) / kNearCompleteRates.subsets_per_second;
      continue;
    }
    const ForestFrontierPlan plan = forest_frontier_plan(component, graph.n);
    if (!frontier_within(component, plan, graph.n, shape, options)) return kCannot;
    const double bytes = frontier_bytes_guess(plan, shape);
    // Each layer's tallies are passed once per pair and once per node leaving.
    const double passes = static_cast<double>(component.size()) + plan.width;
    // Less the network's tally, the guess is two layers, so dividing by the cell size and by 2
    // gives one layer's cells. Two layers of 8,000,000 bytes each make 1,000,000 cells; 20 pairs
    // and width 5 pass them 25 times.
    estimate.seconds += (bytes - static_cast<double>(shape.bytes())) / sizeof(std::uint64_t) / 2 * passes /
                        kNearCompleteRates.frontier_cells_per_second;
    // Components are tallied one after another, so the largest need counts, not their sum.
    estimate.bytes = std::max(estimate.bytes, bytes);
    estimate.sure = false;
  }
  return estimate;
}

}  // namespace priced_routes
