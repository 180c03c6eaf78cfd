/*
 * Backtracks over the shared tables A, B and v, which definition_answer refills before each walk
 * because f keeps its state there.
 */
#include "model/definition.h"

#include <algorithm>

namespace priced_routes {

Weight A[kTableSize][kTableSize];
std::int32_t B[2 * kTableSize];
std::vector<Cost> v;

void f(std::int32_t node, std::int32_t halvings, std::int32_t target, Cost cost) {
  // The walk goes on past the target but records nothing more there: the target's flag stays set,
  // so no deeper call reaches it again.
  if (node == target && halvings == 1) v.push_back(cost);
  if (halvings > 1) return;
  for (std::int32_t i = 1; i <= target; ++i) {
    if (A[node][i] <= 0 || B[i] != 0) continue;
    B[i] = 1;
    f(i, halvings, target, cost + A[node][i]);
    // Integer division rounds each halved weight down by itself: a weight of 5 adds 2.
    f(i, halvings + 1, target, cost + A[node][i] / 2);
    B[i] = 0;
  }
}

Answer definition_answer(const Network& network) {
  for (std::size_t x = 0; x < kTableSize; ++x) {
    for (std::size_t y = 0; y < kTableSize; ++y) A[x][y] = network.weight[x][y];
  }
  for (auto& flag : B) flag = 0;
  v.clear();
  B[1] = 1;
  f(1, 0, network.n, 0);
  return rank_costs(v, network.k);
}

Answer rank_costs(std::vector<Cost>& costs, std::int32_t k) {
  std::sort(costs.begin(), costs.end());
  Answer answer{WideCount(costs.size()), std::nullopt};
  if (k >= 1 && static_cast<std::size_t>(k) <= costs.size()) {
    answer.kth = costs[static_cast<std::size_t>(k) - 1];
  }
  return answer;
}

}  // namespace priced_routes
