// The state graph of meeting in the middle, whoever builds it: its moves
// out and its moves in agree, and the least costs it finds are those of the
// definition (the cheapest priced route from the first layer, none below
// it from any payload of any layer).
#include "frontier/meet_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "definition_costs.h"
#include "kit/thread_team.h"
#include "model/prepared_network.h"
#include "network_generator.h"

namespace priced_routes::meet {

namespace {

// The graph of `recipe`'s network built on `threads`: its moves both ways
// agree and its least costs are the definition's.
void check_graph(const NetworkRecipe& recipe, const LayerThreads& threads) {
  const Network network = generate_network(recipe);
  const PreparedNetwork prepared(network);
  const FrontierPlan& plan = prepared.frontier_plan();
  const std::vector<Cost> costs = definition_costs(network);
  MemoryBudget memory(kDefaultMemoryBudget);
  SharedBudget budget(memory);
  std::optional<StateGraph> graph = build_layers(plan, budget, threads, nullptr);
  ASSERT_TRUE(graph);
  find_least_costs(plan, *graph);
  const std::vector<Layer>& layers = graph->layers;
  ASSERT_EQ(layers.size(), plan.steps.size() + 1);
  ASSERT_EQ(layers[0].states(), 1u);
  for (std::size_t i = 0; i + 1 < layers.size(); ++i) {
    const Layer& from = layers[i];
    const Layer& to = layers[i + 1];
    ASSERT_EQ(graph->built.layer_size(i), from.states());
    ASSERT_EQ(to.into_start.size(), to.states() + 1);
    // Every move out is listed once among the moves into its target, and nothing else is.
    const Successors* out = graph->moves_of(i);
    std::size_t moves = 0;
    for (std::size_t s = 0; s < from.states(); ++s) {
      for (const auto& [target, taken] : {std::pair{out[s].skip, 0u}, std::pair{out[s].take, 1u}}) {
        if (!is_state(target)) continue;
        ASSERT_LT(std::size_t{target}, to.states());
        const std::size_t t = target;
        const auto begin = to.into.begin() + to.into_start[t];
        const auto end = to.into.begin() + to.into_start[t + 1];
        EXPECT_NE(std::find(begin, end, static_cast<std::uint32_t>(2 * s + taken)), end) << "layer " << i;
        ++moves;
      }
    }
    EXPECT_EQ(to.into.size(), moves) << "layer " << i;
    EXPECT_EQ(to.into_start.back(), moves) << "layer " << i;
  }
  const Cost cheapest = costs.empty() ? kNoCost : costs.front();
  EXPECT_EQ(layers[0].least_completion[0], cheapest);
  // No payload lies on a route cheaper than the cheapest.
  for (std::size_t i = 0; i < layers.size(); ++i) {
    for (std::size_t q = 0; q < 2 * layers[i].states(); ++q) {
      EXPECT_GE(std::min(layers[i].least_prefix[q] + layers[i].least_completion[q], kNoCost), cheapest)
          << "layer " << i << ", payload " << q;
    }
  }
}

TEST(MeetLayers, MovesBothWaysAgreeAndLeastCostsMatchTheDefinition) {
  const std::vector<NetworkRecipe> recipes = {
      {.family = NetworkFamily::grid, .rows = 3, .columns = 4, .max_weight = 1000, .seed = 21},
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 3, .max_weight = 9, .seed = 22, .relabel = true},
      {.family = NetworkFamily::random, .rows = 10, .edges = 18, .max_weight = 2147483647, .seed = 23},
      {.family = NetworkFamily::complete, .rows = 6, .min_weight = 1, .max_weight = 1, .seed = 24},
      // Node n out of reach of node 1's block: no priced route.
      {.family = NetworkFamily::random, .rows = 9, .edges = 7, .max_weight = 50, .seed = 25},
  };
  // On the caller, and with every layer shared by a team (its states numbered otherwise).
  ThreadTeam team(4);
  for (const NetworkRecipe& recipe : recipes) {
    for (const LayerThreads threads : {LayerThreads{}, LayerThreads{&team, 0}}) {
      SCOPED_TRACE(recipe_name(recipe) + (threads.team == nullptr ? ", alone" : ", shared"));
      check_graph(recipe, threads);
    }
  }
}

}  // namespace

}  // namespace priced_routes::meet
