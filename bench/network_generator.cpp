/*
 * Turns a recipe into a weighted undirected network, and writes networks and recipes as text.
 * Generation counts and checks the nodes first, then lists node pairs in the family's own
 * numbering, optionally renumbers the inner nodes, and last draws one weight per pair. One random
 * generator seeded from the recipe runs through all these steps, so adding, dropping or reordering
 * a draw changes everything drawn after it. The network for a given seed also depends on the
 * standard library, whose shuffle and distributions are not fixed by the C++ standard.
 */
#include "network_generator.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace priced_routes {

namespace {

// Past the last part of a multipartite recipe.
std::array<int, kMaxNode>::const_iterator part_end(const NetworkRecipe& recipe) {
  // The first 0 ends the list and later entries are ignored; with no 0, the whole array counts.
  return std::find(recipe.parts.begin(), recipe.parts.end(), 0);
}

// Wide enough that no size a caller can write overflows before the check against kMaxNode.
long long node_count(const NetworkRecipe& recipe) {
  switch (recipe.family) {
    case NetworkFamily::complete:
    case NetworkFamily::random: return recipe.rows;
    case NetworkFamily::grid:
    case NetworkFamily::king_grid: return static_cast<long long>(recipe.rows) * recipe.columns;
    case NetworkFamily::hub_grid: return static_cast<long long>(recipe.rows) * recipe.columns + 1;
    case NetworkFamily::multipartite: return std::accumulate(recipe.parts.begin(), part_end(recipe), 0LL);
    case NetworkFamily::clique_chain:
      // Each gap between cliques adds path_length - 1 inner nodes per path: 3 cliques of 4 nodes
      // with 2 paths of 3 edges give 12 + 2 * 2 * 2 = 20. The max keeps a recipe of 0 rows from
      // counting a negative gap.
      return static_cast<long long>(recipe.rows) * recipe.columns +
             std::max(recipe.rows - 1LL, 0LL) * recipe.paths * (recipe.path_length - 1LL);
  }
  return 0;
}

void add_grid_pairs(const NetworkRecipe& recipe, bool diagonals, std::vector<std::pair<int, int>>& pairs) {
  // In a hub grid the last cell becomes node n, one past the hub.
  const int cells = recipe.rows * recipe.columns;
  const bool hub = recipe.family == NetworkFamily::hub_grid && cells > 1;
  // In a 2x3 hub grid the cells are numbered 1 to 5 and then 7, which leaves 6 for the hub. A
  // single cell stays node 1, with the hub as node 2.
  auto id = [&](int r, int c) {
    const int cell = r * recipe.columns + c + 1;
    return hub && cell == cells ? cells + 1 : cell;
  };
  for (int r = 0; r < recipe.rows; ++r) {
    for (int c = 0; c < recipe.columns; ++c) {
      // Looking only right and down lists each neighbouring pair once, smaller number first.
      if (c + 1 < recipe.columns) pairs.emplace_back(id(r, c), id(r, c + 1));
      if (r + 1 < recipe.rows) pairs.emplace_back(id(r, c), id(r + 1, c));
      if (diagonals && r + 1 < recipe.rows) {
        if (c + 1 < recipe.columns) pairs.emplace_back(id(r, c), id(r + 1, c + 1));
        if (c > 0) pairs.emplace_back(id(r, c), id(r + 1, c - 1));
      }
    }
  }
}

void add_clique(int first, int size, std::vector<std::pair<int, int>>& pairs) {
  for (int x = first; x < first + size; ++x) {
    for (int y = x + 1; y < first + size; ++y) pairs.emplace_back(x, y);
  }
}

// Expects `nodes` to be the checked node_count of the recipe. Pairs are in the numbering before
// any relabelling, and their order decides which weight each one gets.
std::vector<std::pair<int, int>> edge_pairs(const NetworkRecipe& recipe, int nodes, std::mt19937_64& rng) {
  std::vector<std::pair<int, int>> pairs;
  switch (recipe.family) {
    case NetworkFamily::complete:
      add_clique(1, nodes, pairs);
      if (recipe.missing > 0) {
        // Leaves out a random choice of pairs; the rest keep their order, so weights follow it.
        if (recipe.missing > static_cast<int>(pairs.size())) {
          throw std::invalid_argument("more missing pairs than a complete network has");
        }
        // Drawn only when pairs are to be left out, so otherwise the first draws go to the later
        // steps. Nothing here keeps node n reachable.
        std::shuffle(pairs.begin(), pairs.end(), rng);
        pairs.resize(pairs.size() - static_cast<std::size_t>(recipe.missing));
        std::sort(pairs.begin(), pairs.end());
      }
      break;
    case NetworkFamily::grid:
    case NetworkFamily::king_grid:
      add_grid_pairs(recipe, recipe.family == NetworkFamily::king_grid, pairs);
      break;
    case NetworkFamily::hub_grid: {
      add_grid_pairs(recipe, false, pairs);
      if (nodes < 2) break;
      const int hub = nodes == 2 ? 2 : nodes - 1;
      for (int x = 1; x <= nodes; ++x) {
        // Only node n lies beyond the hub, so min and max keep the smaller number first there too.
        if (x != hub) pairs.emplace_back(std::min(x, hub), std::max(x, hub));
      }
      break;
    }
    case NetworkFamily::multipartite: {
      int first = 1;
      for (auto part = recipe.parts.begin(); part != part_end(recipe); ++part) {
        const int size = *part;
        // Each node of this part meets every node of the later parts.
        for (int x = first; x < first + size; ++x) {
          // Starting past this part skips pairs inside it, and earlier parts have already added
          // theirs. Parts 2,3 join nodes 1 and 2 to each of 3, 4 and 5.
          for (int y = first + size; y <= nodes; ++y) pairs.emplace_back(x, y);
        }
        first += size;
      }
      break;
    }
    case NetworkFamily::clique_chain: {
      const int size = recipe.columns;
      // Distance between the first nodes of consecutive cliques. With 4-node cliques and 2 paths
      // of 3 edges it is 8, so cliques start at 1, 9 and 17.
      const int stride = size + recipe.paths * (recipe.path_length - 1);
      for (int clique = 0; clique < recipe.rows; ++clique) {
        const int first = 1 + clique * stride;
        add_clique(first, size, pairs);
        if (clique + 1 == recipe.rows) break;
        int inner = first + size;  // the next unnumbered node, on the paths to the next clique
        for (int j = 0; j < recipe.paths; ++j) {
          // In that example path 0 runs 4, 5, 6, 9 and path 1 runs 3, 7, 8, 10. Paths of 1 edge
          // skip the inner loop and join the cliques directly.
          int from = first + size - 1 - j;
          for (int step = 1; step < recipe.path_length; ++step, ++inner) {
            pairs.emplace_back(from, inner);
            from = inner;
          }
          pairs.emplace_back(from, first + stride + j);
        }
      }
      break;
    }
    case NetworkFamily::random: {
      // A random spanning tree keeps the target reachable; extra edges add cycles.
      for (int x = 2; x <= nodes; ++x) {
        // Each node joins an earlier one, so all are connected. These nodes - 1 edges stay even
        // when the recipe asks for fewer.
        pairs.emplace_back(std::uniform_int_distribution<int>(1, x - 1)(rng), x);
      }
      const int wanted = std::min(recipe.edges, nodes * (nodes - 1) / 2);
      // Rejected draws count as tries too, so the loop ends even when the last free pairs are hard
      // to hit; the network may then have fewer edges than wanted.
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
  const long long wide_nodes = node_count(recipe);
  if (wide_nodes > kMaxNode || wide_nodes < 0) throw std::invalid_argument("a generated network holds 0..49 nodes");
  if (recipe.family == NetworkFamily::clique_chain &&
      (recipe.path_length < 1 || recipe.paths < 1 || recipe.paths > recipe.columns)) {
    throw std::invalid_argument("a clique chain needs 1 to clique-size paths of at least 1 edge");
  }
  // Checked one by one because a negative size can hide in the sum: parts 5,-2 count as 3 nodes.
  if (std::any_of(recipe.parts.begin(), part_end(recipe), [](int size) { return size < 0; })) {
    throw std::invalid_argument("a part cannot have fewer than 0 nodes");
  }
  const int nodes = static_cast<int>(wide_nodes);
  std::mt19937_64 rng(recipe.seed);
  std::vector<int> label(static_cast<std::size_t>(nodes) + 1);
  std::iota(label.begin(), label.end(), 0);
  const auto pairs = edge_pairs(recipe, nodes, rng);
  // Skips the unused entry 0 and keeps nodes 1 and n in place. Below 4 nodes there are no two
  // inner nodes to swap, and the iterators could leave the vector.
  if (recipe.relabel && nodes > 3) std::shuffle(label.begin() + 2, label.end() - 1, rng);

  Network network;
  network.n = nodes;
  network.k = recipe.k;
  // The distribution requires min_weight <= max_weight, which is not checked here.
  std::uniform_int_distribution<Weight> weight(recipe.min_weight, recipe.max_weight);
  for (const auto& [x, y] : pairs) {
    const auto a = static_cast<std::size_t>(label[static_cast<std::size_t>(x)]);
    const auto b = static_cast<std::size_t>(label[static_cast<std::size_t>(y)]);
    // One draw fills both directions, keeping the matrix symmetric.
    network.weight[a][b] = network.weight[b][a] = weight(rng);
  }
  return network;
}

// The triples are built first because the header needs their number.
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
      // Names the edges asked for, which can differ from the number generated.
      name = "random-" + std::to_string(recipe.rows) + "n" + std::to_string(recipe.edges) + "e";
      break;
    case NetworkFamily::hub_grid:
      name = "hub-" + std::to_string(recipe.rows) + "x" + std::to_string(recipe.columns);
      break;
    case NetworkFamily::multipartite:
      name = "multipartite-";
      for (auto part = recipe.parts.begin(); part != part_end(recipe); ++part) {
        if (part != recipe.parts.begin()) name += ',';
        name += std::to_string(*part);
      }
      break;
    case NetworkFamily::clique_chain:
      name = "cliques-" + std::to_string(recipe.rows) + "x" + std::to_string(recipe.columns) + "-p" +
             std::to_string(recipe.paths) + "x" + std::to_string(recipe.path_length);
      break;
  }
  if (recipe.missing > 0) name += "-missing" + std::to_string(recipe.missing);
  return name + "-w" + std::to_string(recipe.min_weight) + ".." + std::to_string(recipe.max_weight) + "-k" +
         std::to_string(recipe.k) + "-s" + std::to_string(recipe.seed);
}

std::int32_t middle_rank(const WideCount& count) {
  constexpr std::uint64_t kLargestRank = std::numeric_limits<std::int32_t>::max();
  // Such a count is at least 2^64, so its middle is far past the cap.
  if (!count.fits_word()) return static_cast<std::int32_t>(kLargestRank);
  const std::uint64_t routes = count.low_word();
  // Halving before adding the remainder rounds up without the overflow that routes + 1 could
  // cause: 7 gives 3 + 1 = 4, 8 gives 4.
  return static_cast<std::int32_t>(std::min(routes / 2 + routes % 2, kLargestRank));
}

}  // namespace priced_routes
