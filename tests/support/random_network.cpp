#include "random_network.h"

#include <algorithm>
#include <random>

namespace priced_routes {

std::string random_input(std::uint64_t seed, const RandomInputShape& shape) {
  std::mt19937_64 rng(seed);
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = uniform(0, 9) == 0 ? uniform(-1, 1) : uniform(2, shape.max_target);
  const int m = uniform(-1, shape.max_triples);
  // Ranks spread over several scales, so that first, middle, last and missing ranks all occur.
  const int k = uniform(0, 9) == 0 ? uniform(-1, 0) : uniform(1, 1 << uniform(0, shape.max_rank_bits));
  std::string text = std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(k) + "\n";
  auto end_point = [&]() {
    const int roll = uniform(0, 19);
    if (roll == 0) return uniform(0, 1) == 0 ? -1 : 50 + uniform(0, 3);  // outside the tables
    if (roll == 1) return 0;
    return uniform(0, 4) == 0 ? uniform(1, shape.max_target + 2)  // may lie above the target
                              : uniform(1, std::max(n, 1));
  };
  auto weight = [&]() {
    const int roll = uniform(0, 19);
    if (roll == 0) return uniform(-3, 0);
    if (roll == 1) return 2147483647 - uniform(0, 5);  // costs beyond 32 bits
    return uniform(1, shape.max_weight);
  };
  for (int i = 0; i < m; ++i) {
    const int x = end_point();
    const int y = uniform(0, 9) == 0 ? x : end_point();
    text += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(weight()) + "\n";
  }
  return text;
}

}  // namespace priced_routes
