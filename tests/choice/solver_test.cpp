// The program's choice of engine: which engine answers characteristic
// networks, and that its answer is the listing engine's.
#include "choice/solver.h"

#include <gtest/gtest.h>

#include "kit/estimate.h"
#include "network_generator.h"
#include "walk/listing_engine.h"

namespace priced_routes {

namespace {

TEST(Solver, ChoosesByShapeAndAgreesWithListing) {
  struct Row {
    const char* name;
    NetworkRecipe recipe;
    Engine counted_by;  // the engine that gave the count
    Engine chosen;      // the one that gave the k-th cost (or the count, when there is none)
  };
  const Row rows[] = {
      {"few routes are listed at once",
       {.family = NetworkFamily::grid, .rows = 5, .columns = 5, .max_weight = 1000, .k = 3}, Engine::quick_listing,
       Engine::quick_listing},
      {"a narrow grid is counted by its frontier, a small rank walked",
       {.family = NetworkFamily::grid, .rows = 6, .columns = 5, .max_weight = 1000, .k = 1},
       Engine::frontier_counter, Engine::threshold},
      {"a narrow king grid past its last rank: counted by its frontier, no k-th cost",
       {.family = NetworkFamily::king_grid, .rows = 4, .columns = 5, .max_weight = 1000, .k = 2147483647},
       Engine::frontier_counter, Engine::frontier_counter},
      {"a grid of 34 inner nodes is counted by its frontier",
       {.family = NetworkFamily::grid, .rows = 6, .columns = 6, .max_weight = 1000, .k = 0},
       Engine::frontier_counter, Engine::frontier_counter},
      {"a complete network is counted by its twin classes",
       {.family = NetworkFamily::complete, .rows = 12, .max_weight = 1000, .k = 5, .relabel = true},
       Engine::twin_classes, Engine::threshold},
      {"a complete bipartite network too",
       {.family = NetworkFamily::multipartite, .parts = {7, 7}, .max_weight = 1000, .k = 0}, Engine::twin_classes,
       Engine::twin_classes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Network network = generate_network(row.recipe);
    // Four threads, whatever this machine has: the estimates follow the threads.
    const Choice choice = choose_and_answer(network, {.threads = 4});
    EXPECT_EQ(engine_name(choice.explanation.counted_by), engine_name(row.counted_by)) << choice.explanation.reason;
    EXPECT_EQ(engine_name(choice.chosen), engine_name(row.chosen)) << choice.explanation.reason;
    EXPECT_EQ(choice.answer, listing_answer(PreparedNetwork(network), network.k));
  }
}

// With every allowance next to nothing, each raced engine runs out of time
// and the next one is tried, round after round, until the last one left runs
// without one: the answer must not change.
TEST(Solver, FallsThroughWhenEveryAllowanceRunsOut) {
  const NetworkRecipe recipes[] = {
      {.family = NetworkFamily::grid, .rows = 6, .columns = 5, .max_weight = 1000, .k = 1000},
      {.family = NetworkFamily::random, .rows = 30, .edges = 60, .max_weight = 1000, .k = 100000},
      {.family = NetworkFamily::king_grid, .rows = 4, .columns = 5, .max_weight = 1000, .k = 10'000'000},
  };
  int fell_through = 0;
  for (const NetworkRecipe& recipe : recipes) {
    SCOPED_TRACE(recipe_name(recipe));
    const Network network = generate_network(recipe);
    const Choice hurried = choose_and_answer(network, {.allowance_scale = 1e-9});
    EXPECT_EQ(hurried.answer, choose_and_answer(network).answer) << hurried.explanation.reason;
    if (hurried.explanation.reason.find("ran past its allowance") != std::string::npos) ++fell_through;
  }
  EXPECT_GT(fell_through, 0);
}

// The walks' rates come from the quick listing's walk where it is long
// enough to time, and stay the constants where it is not.
TEST(Solver, ReadsTheWalksRatesOffTheQuickListing) {
  struct Row {
    const char* name;
    NetworkRecipe recipe;
    bool measured;
  };
  const Row rows[] = {
      {"a walk past the quick listing's steps is timed",
       {.family = NetworkFamily::grid, .rows = 6, .columns = 5, .max_weight = 1000, .k = 1}, true},
      {"a walk of a few steps is not",
       {.family = NetworkFamily::grid, .rows = 2, .columns = 3, .max_weight = 1000, .k = 2}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WalkRates rates = choose_and_answer(generate_network(row.recipe)).explanation.rates;
    EXPECT_EQ(rates.measured, row.measured);
    if (!row.measured) {
      EXPECT_EQ(rates.listing.routes_per_second, kListingRates.routes_per_second);
      EXPECT_EQ(rates.threshold.steps_per_second, kThresholdWalkRates.steps_per_second);
    }
    EXPECT_GT(rates.listing.routes_per_second, 0);
    EXPECT_GT(rates.threshold.steps_per_second, 0);
  }
}

// The engines' estimates read the rates measured here: forced a hundred
// times slower, every measured estimate grows about as much and the
// explanation says they were measured; with every measurement failing, the
// constants stand and it says so. The answer never changes.
TEST(Solver, EstimatesFollowTheRatesMeasuredHere) {
  struct Row {
    const char* name;
    NetworkRecipe recipe;
    Engine engine;  // one whose estimate reads a measured rate
  };
  const Row rows[] = {
      {"the frontier counter on a king grid",
       {.family = NetworkFamily::king_grid, .rows = 5, .columns = 5, .max_weight = 1000, .k = 0},
       Engine::frontier_counter},
      {"the node sets on a dense random network",
       {.family = NetworkFamily::random, .rows = 24, .edges = 90, .max_weight = 1000, .k = 0}, Engine::node_sets},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Network network = generate_network(row.recipe);
    const auto rate_of = [&](const Choice& choice) -> std::optional<EstimateRate> {
      for (const auto& [engine, rate] : choice.explanation.engine_rates) {
        if (engine == row.engine) return rate;
      }
      return std::nullopt;
    };
    const Choice constants = [&] {
      const ForcedRates failing = ForcedRates::failing();
      return choose_and_answer(network, {.threads = 4});
    }();
    const Choice slow = [&] {
      const ForcedRates slower(0.01);
      return choose_and_answer(network, {.threads = 4});
    }();
    EXPECT_EQ(slow.answer, constants.answer);
    const std::optional<EstimateRate> constant_rate = rate_of(constants);
    const std::optional<EstimateRate> slow_rate = rate_of(slow);
    ASSERT_TRUE(constant_rate && slow_rate) << constants.explanation.reason;
    EXPECT_FALSE(constant_rate->measured);
    EXPECT_TRUE(slow_rate->measured);
    EXPECT_NEAR(slow_rate->per_second / constant_rate->per_second, 0.01, 1e-9);
    // Four threads worth 0.04 cores, at least one, where the cores were
    // measured (an estimate of a second or more at the constants).
    EXPECT_LE(slow_rate->cores, constant_rate->cores);
    EXPECT_GE(slow_rate->cores, 1);
  }
}

// Candidates are measured up to ten times the cheapest estimate, and where
// the cheapest is unsure and long, up to ten times the next one, which runs
// should it decline.
TEST(Solver, MeasuresTheCandidatesNearTheCheapestAndTheNextBehindAnUnsureOne) {
  const struct {
    const char* name;
    std::vector<Estimate> estimates;
    double cap;
  } rows[] = {
      {"none", {}, 0},
      {"one", {{.seconds = 2, .sure = false}}, 20},
      {"a sure cheapest", {{.seconds = 200}, {.seconds = 2, .sure = true}}, 20},
      {"an unsure cheapest, short", {{.seconds = 90}, {.seconds = 0.5, .sure = false}}, 5},
      {"an unsure cheapest, long", {{.seconds = 90}, {.seconds = 6, .sure = false}, {.seconds = 1e6}}, 900},
      {"an unsure cheapest, the next close", {{.seconds = 3, .sure = false}, {.seconds = 4}}, 40},
  };
  for (const auto& row : rows) EXPECT_DOUBLE_EQ(measuring_cap(row.estimates), row.cap) << row.name;
}

TEST(Solver, AnswersWithoutRoutes) {
  Network network = generate_network({.family = NetworkFamily::complete, .rows = 12, .max_weight = 9});
  network.weight[12].fill(0);
  for (auto& row : network.weight) row[12] = 0;
  const Choice choice = choose_and_answer(network);
  EXPECT_EQ(choice.answer, Answer{});
}

}  // namespace

}  // namespace priced_routes
