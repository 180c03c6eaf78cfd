// The frontier states, which two methods make by the one set of rules of
// frontier_moves.h each in its own way: the layer builder (on one thread and
// shared by threads), whose layers the frontier engine and meeting in the
// middle both walk, and the streaming counter (sharded by hash over its
// threads) must find the same states on grids, king grids, ladders, complete
// multipartite networks and sparse random networks, in 64-bit keys and,
// past width 16, in 128-bit ones.
#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "frontier/frontier_counter.h"
#include "frontier/frontier_engine.h"
#include "frontier/frontier_layers.h"
#include "frontier/frontier_moves.h"
#include "frontier/meet_in_middle.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/prepared_network.h"
#include "network_generator.h"

namespace priced_routes {

namespace {

struct StatesCase {
  std::string name;
  NetworkRecipe recipe;
};

NetworkRecipe shaped(NetworkFamily family, int rows, int columns, int edges = 0, std::uint64_t seed = 1) {
  NetworkRecipe recipe;
  recipe.family = family;
  recipe.rows = rows;
  recipe.columns = columns;
  recipe.edges = edges;
  recipe.seed = seed;
  recipe.max_weight = 50;
  recipe.k = 3;
  recipe.relabel = true;
  return recipe;
}

NetworkRecipe multipartite(int small, int large) {
  NetworkRecipe recipe = shaped(NetworkFamily::multipartite, 0, 0);
  recipe.parts[0] = small;
  recipe.parts[1] = large;
  return recipe;
}

const std::vector<StatesCase>& cases() {
  static const std::vector<StatesCase> table = {
      {"grid 5x5", shaped(NetworkFamily::grid, 5, 5)},
      {"grid 4x7", shaped(NetworkFamily::grid, 4, 7)},
      {"king grid 4x4", shaped(NetworkFamily::king_grid, 4, 4)},
      {"king grid 3x8", shaped(NetworkFamily::king_grid, 3, 8)},
      {"ladder 2x12", shaped(NetworkFamily::grid, 2, 12)},
      {"random 24 nodes 36 edges", shaped(NetworkFamily::random, 24, 0, 36, 3)},
      {"random 30 nodes 45 edges", shaped(NetworkFamily::random, 30, 0, 45, 8)},
      {"random 16 nodes 30 edges", shaped(NetworkFamily::random, 16, 0, 30, 5)},
      // Wider than a 64-bit key holds: the 128-bit keys.
      {"multipartite 2,19", multipartite(2, 19)},
  };
  return table;
}

// The layer sizes of the builder's layers.
std::vector<std::size_t> sizes_of(const FrontierLayers& layers) {
  std::vector<std::size_t> sizes;
  for (std::size_t layer = 0; layer < layers.layers(); ++layer) sizes.push_back(layers.layer_size(layer));
  return sizes;
}

TEST(FrontierStates, EveryMethodFindsTheSameStates) {
  bool wide_seen = false;
  for (const StatesCase& row : cases()) {
    SCOPED_TRACE(row.name);
    const PreparedNetwork network(generate_network(row.recipe));
    const FrontierPlan& plan = network.frontier_plan();
    ASSERT_LE(plan.width, kMaxFrontierWidth);
    ASSERT_FALSE(plan.steps.empty());
    wide_seen = wide_seen || !FrontierMoves<std::uint64_t>::fits(plan.width);

    // The builder on the caller, and shared by a team on every layer.
    MemoryBudget memory(kDefaultMemoryBudget);
    SharedBudget budget(memory);
    const std::optional<FrontierLayers> alone = build_frontier_layers(plan, budget);
    ASSERT_TRUE(alone);
    EXPECT_EQ(budget.held(), alone->bytes()) << "what the layers hold stays granted";
    ThreadTeam team(4);
    const std::optional<FrontierLayers> shared = build_frontier_layers(plan, budget, {.threads = {&team, 0}});
    ASSERT_TRUE(shared);
    const std::vector<std::size_t> sizes = sizes_of(*alone);
    EXPECT_EQ(sizes_of(*shared), sizes);
    EXPECT_EQ(frontier_layer_sizes(plan, alone->total_states()), sizes) << "the estimate's sample, when all fits";
    const std::size_t total = std::accumulate(sizes.begin(), sizes.end(), std::size_t{0});
    ASSERT_EQ(total, alone->total_states());

    FrontierStats engine;
    ASSERT_TRUE(frontier_answer(network, row.recipe.k, {.stats = &engine, .threads = 1}));
    EXPECT_EQ(engine.total_states, total);

    FrontierCounterStats counter;
    ASSERT_TRUE(frontier_counter_count(network, {.threads = 4, .shared_from_width = 0, .stats = &counter}));
    EXPECT_EQ(counter.total_states, total);

    MeetInMiddleStats meeting;
    ASSERT_TRUE(meet_in_middle_kth(network, row.recipe.k, {.threads = 1, .stats = &meeting}));
    EXPECT_EQ(meeting.states, total);
  }
  EXPECT_TRUE(wide_seen) << "no case takes 128-bit keys";
}

TEST(FrontierStates, TheBuilderGivesUpWithinItsBudgetAndHoldsNothingThen) {
  const PreparedNetwork network(generate_network(shaped(NetworkFamily::king_grid, 4, 6)));
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ThreadTeam team(threads);
    MemoryBudget memory(kDefaultMemoryBudget);
    SharedBudget budget(memory);
    const std::optional<FrontierLayers> layers = build_frontier_layers(network.frontier_plan(), budget, {.threads = {&team, 0}});
    ASSERT_TRUE(layers);
    // A budget of a tenth of what the build took.
    MemoryBudget small(memory.peak() / 10);
    SharedBudget tight(small);
    EXPECT_FALSE(build_frontier_layers(network.frontier_plan(), tight, {.threads = {&team, 0}}));
    EXPECT_EQ(tight.held(), 0u);
    // Room for the layers, but not for what the caller will need per state after them.
    MemoryBudget later(memory.peak());
    SharedBudget ahead(later);
    EXPECT_FALSE(build_frontier_layers(network.frontier_plan(), ahead,
                                       {.later_bytes_per_state = 64, .threads = {&team, 0}}));
  }
}

}  // namespace

}  // namespace priced_routes
