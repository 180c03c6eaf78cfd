// Seeded generators of networks for benchmarks and medium-sized tests:
// complete networks (optionally with random pairs missing), grids (with or
// without diagonal moves, optionally with a hub), ladders, complete
// multipartite networks, chains of cliques and random connected networks.
// In grids and ladders node 1 is a corner or end and node n the opposite one;
// where they sit in the other shapes is given with each family below, chosen
// so that routes cross the whole network. Tested in
// tests/network_generator_test.cpp (the shapes and the middle rank); the
// networks themselves serve as inputs elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/network.h"
#include "model/wide_count.h"

namespace priced_routes {

enum class NetworkFamily {
  complete,   // every pair of the `rows` nodes
  grid,       // rows x columns, edges between horizontal and vertical neighbours
  king_grid,  // a grid that also joins diagonal neighbours
  random,     // `rows` nodes, a random spanning tree plus random extra edges up to `edges`
  // Appended after the four families the fuzzer draws from by index (fuzz/fuzz_case.cpp).
  // Complete multipartite: every pair of nodes from different `parts`, none
  // within a part. The parts are numbered one after another: node 1 is the
  // first of the first part, node n the last of the last part (so with two or
  // more parts the two are joined).
  multipartite,
  // A chain of `rows` cliques of `columns` nodes each; consecutive cliques are
  // joined by `paths` disjoint paths of `path_length` edges. Path j leaves the
  // j-th last node of a clique and enters the j-th node of the next one.
  // Numbered along the chain (clique, its paths' inner nodes, next clique):
  // node 1 is the first node of the first clique, node n the last of the last.
  clique_chain,
  // A `rows` x `columns` grid plus one hub joined to every grid node. Node 1
  // is the grid's first corner, node n the opposite corner; the hub is n - 1.
  hub_grid,
};

struct NetworkRecipe {
  NetworkFamily family = NetworkFamily::grid;
  int rows = 2;       // nodes for complete and random networks
  int columns = 2;    // grids only; a ladder is a grid of 2 rows
  int edges = 0;      // random networks only
  int missing = 0;    // complete networks only: this many distinct random pairs left out
  // Multipartite networks only: the size of each part, up to the first 0. An array, not a
  // vector, so that a recipe stays a plain aggregate to copy into tables of cases.
  std::array<int, kMaxNode> parts{};
  int paths = 1;           // clique chains only: paths between consecutive cliques
  int path_length = 2;     // clique chains only: edges on each of those paths (>= 1)
  Weight min_weight = 1;
  Weight max_weight = 1;
  std::int32_t k = 1;
  std::uint64_t seed = 1;
  bool relabel = false;  // renumber the inner nodes 2..n-1 at random
};

// Nodes are numbered from 1; throws std::invalid_argument past 49 nodes, for
// more missing pairs than there are, or for a clique chain with paths shorter than 1 edge.
Network generate_network(const NetworkRecipe& recipe);

// The network as program input: the header, then one triple per edge among 1..n.
std::string input_text(const Network& network);

// A short name such as "grid-6x5-w1..1000-k17-s1" or "multipartite-10,10-w1..9-k1-s1".
std::string recipe_name(const NetworkRecipe& recipe);

// The middle rank among `count` priced routes, (count + 1) / 2, capped at the
// largest rank the input can hold (2147483647); 0 when there are none.
std::int32_t middle_rank(const WideCount& count);

}  // namespace priced_routes
