// Seeded generators of networks for benchmarks and medium-sized tests:
// complete networks, grids (with or without diagonal moves), ladders and
// random connected networks. Node 1 is always a corner or end, node n the
// opposite one. Tested in tests/network_generator_test.cpp (the middle rank);
// the networks themselves serve as inputs elsewhere.
#pragma once

#include <cstdint>
#include <string>

#include "network.h"
#include "wide_count.h"

namespace priced_routes {

enum class NetworkFamily {
  complete,   // every pair of the `rows` nodes
  grid,       // rows x columns, edges between horizontal and vertical neighbours
  king_grid,  // a grid that also joins diagonal neighbours
  random,     // `rows` nodes, a random spanning tree plus random extra edges up to `edges`
};

struct NetworkRecipe {
  NetworkFamily family = NetworkFamily::grid;
  int rows = 2;       // nodes for complete and random networks
  int columns = 2;    // grids only; a ladder is a grid of 2 rows
  int edges = 0;      // random networks only
  Weight min_weight = 1;
  Weight max_weight = 1;
  std::int32_t k = 1;
  std::uint64_t seed = 1;
  bool relabel = false;  // renumber the inner nodes 2..n-1 at random
};

// Nodes are numbered from 1; throws std::invalid_argument past 49 nodes.
Network generate_network(const NetworkRecipe& recipe);

// The network as program input: the header, then one triple per edge among 1..n.
std::string input_text(const Network& network);

// A short name such as "grid-6x5-w1..1000-k17-s1".
std::string recipe_name(const NetworkRecipe& recipe);

// The middle rank among `count` priced routes, (count + 1) / 2, capped at the
// largest rank the input can hold (2147483647); 0 when there are none.
std::int32_t middle_rank(const WideCount& count);

}  // namespace priced_routes
