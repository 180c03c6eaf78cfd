#include "network_generator.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace priced_routes {

namespace {

int node_count(const NetworkRecipe& recipe) {
  switch (recipe.family) {
    case NetworkFamily::complete:
    case NetworkFamily::random: return recipe.rows;
    case NetworkFamily::grid:
    case NetworkFamily::king_grid: return recipe.rows * recipe.columns;
  }
  return 0;
}

std::vector<std::pair<int, int>> edge_pairs(const NetworkRecipe& recipe, std::mt19937_64& rng) {
  std::vector<std::pair<int, int>> pairs;
  const int nodes = node_count(recipe);
  switch (recipe.family) {
    case NetworkFamily::complete:
      for (int x = 1; x <= nodes; ++x) {
        for (int y = x + 1; y <= nodes; ++y) pairs.emplace_back(x, y);
      }
      break;
    case NetworkFamily::grid:
    case NetworkFamily::king_grid: {
      auto id = [&](int r, int c) { return r * recipe.columns + c + 1; };
      for (int r = 0; r < recipe.rows; ++r) {
        for (int c = 0; c < recipe.columns; ++c) {
          if (c + 1 < recipe.columns) pairs.emplace_back(id(r, c), id(r, c + 1));
          if (r + 1 < recipe.rows) pairs.emplace_back(id(r, c), id(r + 1, c));
          if (recipe.family == NetworkFamily::king_grid && r + 1 < recipe.rows) {
            if (c + 1 < recipe.columns) pairs.emplace_back(id(r, c), id(r + 1, c + 1));
            if (c > 0) pairs.emplace_back(id(r, c), id(r + 1, c - 1));
          }
        }
      }
      break;
    }
    case NetworkFamily::random: {
      // A random spanning tree keeps the target reachable; extra edges add cycles.
      for (int x = 2; x <= nodes; ++x) {
        pairs.emplace_back(std::uniform_int_distribution<int>(1, x - 1)(rng), x);
      }
      const int wanted = std::min(recipe.edges, nodes * (nodes - 1) / 2);
      for (int tries = 0; static_cast<int>(pairs.size()) < wanted && tries < 100 * wanted; ++tries) {
        int x = std::uniform_int_distribution<int>(1, nodes)(rng);
        int y = std::uniform_int_distribution<int>(1, nodes)(rng);
        if (x == y) continue;
        if (x > y) std::swap(x, y);
        if (std::find(pairs.begin(), pairs.end(), std::pair{x, y}) == pairs.end()) pairs.emplace_back(x, y);
      }
      break;
    }
  }
  return pairs;
}

}  // namespace

Network generate_network(const NetworkRecipe& recipe) {
  const int nodes = node_count(recipe);
  if (nodes > kMaxNode || nodes < 0) throw std::invalid_argument("a generated network holds 0..49 nodes");
  std::mt19937_64 rng(recipe.seed);
  std::vector<int> label(static_cast<std::size_t>(nodes) + 1);
  std::iota(label.begin(), label.end(), 0);
  const auto pairs = edge_pairs(recipe, rng);
  if (recipe.relabel && nodes > 3) std::shuffle(label.begin() + 2, label.end() - 1, rng);

  Network network;
  network.n = nodes;
  network.k = recipe.k;
  std::uniform_int_distribution<Weight> weight(recipe.min_weight, recipe.max_weight);
  for (const auto& [x, y] : pairs) {
    const auto a = static_cast<std::size_t>(label[static_cast<std::size_t>(x)]);
    const auto b = static_cast<std::size_t>(label[static_cast<std::size_t>(y)]);
    network.weight[a][b] = network.weight[b][a] = weight(rng);
  }
  return network;
}

std::string input_text(const Network& network) {
  std::string triples;
  int m = 0;
  for (int x = 1; x <= network.n; ++x) {
    for (int y = x + 1; y <= network.n; ++y) {
      const Weight w = network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
      if (w == 0) continue;
      triples += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + "\n";
      ++m;
    }
  }
  return std::to_string(network.n) + " " + std::to_string(m) + " " + std::to_string(network.k) + "\n" + triples;
}

std::string recipe_name(const NetworkRecipe& recipe) {
  std::string name;
  switch (recipe.family) {
    case NetworkFamily::complete: name = "complete-" + std::to_string(recipe.rows); break;
    case NetworkFamily::grid:
      name = (recipe.rows == 2 ? "ladder-2x" : "grid-" + std::to_string(recipe.rows) + "x") +
             std::to_string(recipe.columns);
      break;
    case NetworkFamily::king_grid:
      name = "king-" + std::to_string(recipe.rows) + "x" + std::to_string(recipe.columns);
      break;
    case NetworkFamily::random:
      name = "random-" + std::to_string(recipe.rows) + "n" + std::to_string(recipe.edges) + "e";
      break;
  }
  return name + "-w" + std::to_string(recipe.min_weight) + ".." + std::to_string(recipe.max_weight) + "-k" +
         std::to_string(recipe.k) + "-s" + std::to_string(recipe.seed);
}

std::int32_t middle_rank(const WideCount& count) {
  constexpr std::uint64_t kLargestRank = std::numeric_limits<std::int32_t>::max();
  if (!count.fits_word()) return static_cast<std::int32_t>(kLargestRank);
  const std::uint64_t routes = count.low_word();
  return static_cast<std::int32_t>(std::min(routes / 2 + routes % 2, kLargestRank));
}

}  // namespace priced_routes
