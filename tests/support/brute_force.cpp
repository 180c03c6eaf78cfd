/*
 * Lists the cost of every priced route by trying each subset of the inner nodes in each order,
 * then sorts the costs to read off the count and the one at rank k.
 */
#include "brute_force.h"

#include <algorithm>
#include <vector>

namespace priced_routes {

Answer brute_force_answer(const Network& network) {
  const int n = network.n;
  std::vector<Cost> costs;
  if (n >= 2) {
    std::vector<int> inner;
    for (int node = 2; node < n; ++node) inner.push_back(node);
    const unsigned subsets = 1u << inner.size();
    for (unsigned subset = 0; subset < subsets; ++subset) {
      std::vector<int> order;
      for (std::size_t i = 0; i < inner.size(); ++i) {
        if ((subset >> i) & 1u) order.push_back(inner[i]);
      }
      // order starts ascending, so next_permutation reaches every ordering; the empty subset still
      // gets one pass, the direct route.
      do {
        std::vector<int> route{1};
        route.insert(route.end(), order.begin(), order.end());
        route.push_back(n);
        std::vector<Weight> weights;
        for (std::size_t i = 0; i + 1 < route.size(); ++i) {
          weights.push_back(network.weight[static_cast<std::size_t>(route[i])][static_cast<std::size_t>(route[i + 1])]);
        }
        // A weight of zero or less means no edge; continue still evaluates the loop condition, so
        // the next ordering follows.
        if (std::any_of(weights.begin(), weights.end(), [](Weight w) { return w <= 0; })) continue;
        Cost total = 0;
        for (const Weight w : weights) total += w;
        for (const Weight w : weights) costs.push_back(total - w + w / 2);
      } while (std::next_permutation(order.begin(), order.end()));
    }
  }
  std::sort(costs.begin(), costs.end());
  Answer answer{WideCount(costs.size()), std::nullopt};
  if (network.k >= 1 && static_cast<std::size_t>(network.k) <= costs.size()) {
    answer.kth = costs[static_cast<std::size_t>(network.k) - 1];
  }
  return answer;
}

}  // namespace priced_routes
