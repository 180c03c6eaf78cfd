// The generated networks' shapes (sizes, degrees, where node 1 and node n sit),
// the recipes the generator refuses, and the middle rank that benchmark recipes
// ask for: rounding and the cap at the largest rank the input can hold.
#include "network_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace priced_routes {

namespace {

// Builds networks from small recipes and judges them by their weight matrix alone. A positive
// weight counts as an edge; degree counts these along one row, and connected follows them from
// node 1. Nodes are numbered from 1, so loops run to n inclusive and index 0 is not read. The
// shape table compares these readings with numbers worked out by hand, while the last test needs
// no network at all.
bool joined(const Network& network, int x, int y) {
  return network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] > 0;
}

int degree(const Network& network, int x) {
  int edges = 0;
  for (int y = 1; y <= network.n; ++y) edges += joined(network, x, y) ? 1 : 0;
  return edges;
}

// Nodes are marked when pushed, not when popped, so each enters the stack at most once and reached
// counts distinct nodes. Needs n of at least 1, since node 1 is the start.
bool connected(const Network& network) {
  std::vector<bool> seen(static_cast<std::size_t>(network.n) + 1);
  std::vector<int> stack = {1};
  seen[1] = true;
  int reached = 1;
  while (!stack.empty()) {
    const int x = stack.back();
    stack.pop_back();
    for (int y = 1; y <= network.n; ++y) {
      if (!joined(network, x, y) || seen[static_cast<std::size_t>(y)]) continue;
      seen[static_cast<std::size_t>(y)] = true;
      ++reached;
      stack.push_back(y);
    }
  }
  return reached == network.n;
}

TEST(GenerateNetwork, ShapesHaveTheirSizesDegreesAndEnds) {
  constexpr int kAny = -1;  // a degree that depends on the seed
  struct Row {
    const char* shape;
    NetworkRecipe recipe;
    int nodes, edges;
    int first_degree, last_degree, largest_degree;
    bool ends_joined, is_connected;
  };
  // The numbers follow from the shape. In "hub 2x3" the grid has 7 edges and the hub adds 6,
  // giving 13; a corner has 2 grid neighbours and the hub, so degree 3. In "3 cliques of 4, a path
  // of 2" the cliques hold 3 * 6 edges and the two links 2 each, giving 22, and each link adds one
  // inner node to the 12.
  const Row rows[] = {
      {"complete 5", {.family = NetworkFamily::complete, .rows = 5}, 5, 10, 4, 4, 4, true, true},
      {"complete 6, 3 missing", {.family = NetworkFamily::complete, .rows = 6, .missing = 3},
       6, 12, kAny, kAny, kAny, false, true},
      {"grid 3x4", {.family = NetworkFamily::grid, .rows = 3, .columns = 4}, 12, 17, 2, 2, 4, false, true},
      {"king 3x3", {.family = NetworkFamily::king_grid, .rows = 3, .columns = 3}, 9, 20, 3, 3, 8, false, true},
      {"random 10, 15 edges", {.family = NetworkFamily::random, .rows = 10, .edges = 15},
       10, 15, kAny, kAny, kAny, false, true},
      // The hub is node n - 1, joined to all; node n is the corner opposite node 1.
      {"hub 2x3", {.family = NetworkFamily::hub_grid, .rows = 2, .columns = 3}, 7, 13, 3, 3, 6, false, true},
      {"hub 1x1", {.family = NetworkFamily::hub_grid, .rows = 1, .columns = 1}, 2, 1, 1, 1, 1, true, true},
      {"K(10,10)", {.family = NetworkFamily::multipartite, .parts = {10, 10}}, 20, 100, 10, 10, 10, true, true},
      {"K(16,16,17)", {.family = NetworkFamily::multipartite, .parts = {16, 16, 17}},
       49, 800, 33, 32, 33, true, true},
      {"K(2,1,3)", {.family = NetworkFamily::multipartite, .parts = {2, 1, 3}}, 6, 11, 4, 3, 5, true, true},
      {"one part", {.family = NetworkFamily::multipartite, .parts = {3}}, 3, 0, 0, 0, 0, false, false},
      // Node 1 is not where the path leaves its clique, nor node n where it enters.
      {"3 cliques of 4, a path of 2", {.family = NetworkFamily::clique_chain, .rows = 3, .columns = 4},
       14, 22, 3, 3, 4, false, true},
      {"2 cliques of 4, 2 paths of 1",
       {.family = NetworkFamily::clique_chain, .rows = 2, .columns = 4, .paths = 2, .path_length = 1},
       8, 14, 3, 3, 4, false, true},
      {"2 cliques of 3, a path of 3",
       {.family = NetworkFamily::clique_chain, .rows = 2, .columns = 3, .path_length = 3}, 8, 9, 2, 2, 3, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    NetworkRecipe recipe = row.recipe;
    recipe.max_weight = 1000;
    const Network network = generate_network(recipe);
    // Fatal, because the checks below read nodes up to n and mean nothing for another size.
    ASSERT_EQ(network.n, row.nodes);
    int edges = 0;
    int largest = 0;
    for (int x = 1; x <= network.n; ++x) {
      // Each edge is met from both its ends, so the sum is halved below: five nodes of degree 4
      // sum to 20, which is 10 edges.
      edges += degree(network, x);
      largest = std::max(largest, degree(network, x));
      EXPECT_FALSE(joined(network, x, x));
    }
    EXPECT_EQ(edges / 2, row.edges);
    // kAny in first_degree alone skips all four checks, so the other values of such a row are not
    // compared.
    if (row.first_degree != kAny) {
      EXPECT_EQ(degree(network, 1), row.first_degree);
      EXPECT_EQ(degree(network, network.n), row.last_degree);
      EXPECT_EQ(largest, row.largest_degree);
      EXPECT_EQ(joined(network, 1, network.n), row.ends_joined);
    }
    EXPECT_EQ(connected(network), row.is_connected);
  }
}

TEST(GenerateNetwork, MissingPairsAreDistinctAndFollowTheSeed) {
  const NetworkRecipe recipe = {.family = NetworkFamily::complete, .rows = 49, .missing = 10, .max_weight = 9};
  const Network first = generate_network(recipe);
  NetworkRecipe reseeded = recipe;
  reseeded.seed = 2;
  const Network second = generate_network(reseeded);
  int first_pairs = 0;
  bool same_pairs = true;
  for (int x = 1; x <= 49; ++x) {
    for (int y = x + 1; y <= 49; ++y) {
      first_pairs += joined(first, x, y) ? 1 : 0;
      // Compares only which pairs are joined, so a difference in weights alone would not count as
      // a change.
      same_pairs = same_pairs && joined(first, x, y) == joined(second, x, y);
    }
  }
  // 1176 pairs less 10 leaves 1166; had one pair been picked twice, more would remain.
  EXPECT_EQ(first_pairs, 49 * 48 / 2 - 10);
  EXPECT_FALSE(same_pairs);
  EXPECT_EQ(input_text(generate_network(recipe)), input_text(first));
}

TEST(GenerateNetwork, RefusesImpossibleShapes) {
  // Several rows just pass the limit of 49 nodes: a 7x7 grid has 49 before its hub, and 5 cliques
  // of 10 have 50 before any path. Four nodes have only 6 pairs, so 7 cannot be missing.
  const NetworkRecipe rows[] = {
      {.family = NetworkFamily::complete, .rows = 50},
      {.family = NetworkFamily::complete, .rows = 4, .missing = 7},
      {.family = NetworkFamily::hub_grid, .rows = 7, .columns = 7},
      {.family = NetworkFamily::multipartite, .parts = {25, 25}},
      {.family = NetworkFamily::multipartite, .parts = {3, -1}},
      {.family = NetworkFamily::clique_chain, .rows = 2, .columns = 3, .path_length = 0},
      {.family = NetworkFamily::clique_chain, .rows = 2, .columns = 3, .paths = 4},
      {.family = NetworkFamily::clique_chain, .rows = 5, .columns = 10},
  };
  for (const NetworkRecipe& recipe : rows) EXPECT_THROW(generate_network(recipe), std::invalid_argument) << recipe_name(recipe);
}

TEST(MiddleRank, RoundsUpAndCapsAtTheLargestRank) {
  // 2^64 does not fit a 64-bit literal, so it is reached by adding 1 to the largest one.
  WideCount beyond_a_word(18446744073709551615ULL);
  beyond_a_word += WideCount(1);
  struct Row {
    WideCount count;
    std::int32_t rank;
  };
  // Half the count, rounded up: 7 gives 4. 4294967293 and 4294967294 both give exactly 2147483647,
  // and 4294967295 is the first that the cap changes. At 2^64 - 1, adding one before halving in 64
  // bits would wrap to zero.
  const Row rows[] = {
      {WideCount(0), 0},
      {WideCount(1), 1},
      {WideCount(2), 1},
      {WideCount(7), 4},
      {WideCount(4294967293ULL), 2147483647},
      {WideCount(4294967294ULL), 2147483647},
      {WideCount(4294967295ULL), 2147483647},
      {WideCount(18446744073709551615ULL), 2147483647},
      {beyond_a_word, 2147483647},
  };
  for (const Row& row : rows) EXPECT_EQ(middle_rank(row.count), row.rank) << row.count.to_string();
}

}  // namespace

}  // namespace priced_routes
