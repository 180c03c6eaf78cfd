// The threshold walk on networks too large for the shared random suite:
// against the definition on medium networks, for ranks from the first to
// past the last, under options that force its rare paths (passes stopped
// just past k or as soon as k is met, brackets that miss high and then
// low, windows of two buckets, no kept costs, ties across the threshold,
// sharing from the first step);
// serial against parallel; its work following k, not the routes; and
// declining once a deadline has passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "definition_costs.h"
#include "frontier/frontier_engine.h"
#include "network_generator.h"
#include "walk/listing_engine.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

namespace {

struct OptionCase {
  std::string name;
  ThresholdOptions options;
};

const std::vector<OptionCase> kOptionCases = {
    {"defaults", {}},
    {"one thread", {.threads = 1}},
    {"stop at k, shared from the first step", {.threads = 4, .early_stop_factor = 1, .serial_steps = 0}},
    {"stop at k, two buckets, nothing kept",
     {.threads = 3, .early_stop_factor = 1, .histogram_bits = 1, .kept_costs = 0, .serial_steps = 200}},
    {"eight buckets, five kept", {.threads = 2, .histogram_bits = 3, .kept_costs = 5, .serial_steps = 50}},
    // Every shared pass that meets k stops at once, on what it has proven.
    {"stop once k is met, shared from the first step",
     {.threads = 4, .early_stop_factor = 3, .projected_stop_factor = 1e-6, .serial_steps = 0}},
    {"no projected stop", {.threads = 3, .projected_stop_factor = 0, .serial_steps = 100}},
    // A sample that lowers the cut far below k: the pass then counts fewer than k.
    {"cut lowered below k", {.threads = 3, .cut_aim_factor = 0.3, .serial_steps = 0}},
    {"cut never lowered", {.threads = 2, .cut_aim_factor = 0, .serial_steps = 0}},
};

TEST(ThresholdWalk, AgreesWithTheDefinitionOnMediumNetworks) {
  constexpr Weight kWide = 2147483647;
  const std::vector<NetworkRecipe> recipes = {
      {.family = NetworkFamily::complete, .rows = 8, .max_weight = 1000, .seed = 1},
      // Ties everywhere: equal costs across every threshold.
      {.family = NetworkFamily::complete, .rows = 9, .min_weight = 1, .max_weight = 1, .seed = 2},
      {.family = NetworkFamily::complete, .rows = 9, .max_weight = 3, .seed = 3},
      {.family = NetworkFamily::grid, .rows = 4, .columns = 5, .max_weight = 1000, .seed = 4, .relabel = true},
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 4, .max_weight = 100, .seed = 5},
      {.family = NetworkFamily::random, .rows = 25, .edges = 40, .max_weight = 1000, .seed = 6},
      // Costs beyond 32 bits: growth passes from the cheapest cost over 2^30 values.
      {.family = NetworkFamily::random, .rows = 12, .edges = 24, .max_weight = kWide, .seed = 7},
      {.family = NetworkFamily::grid, .rows = 2, .columns = 7, .min_weight = kWide - 600, .max_weight = kWide, .seed = 8},
      // Leaves: every inner node is next to both ends, and ties among their routes.
      {.family = NetworkFamily::multipartite, .parts = {1, 7, 1}, .max_weight = 4, .seed = 9},
      // One route: no way on but the next, and its last step a leaf.
      {.family = NetworkFamily::grid, .rows = 1, .columns = 9, .max_weight = 1000, .seed = 10},
      // The longest route a network can have, 48 edges, of wide weights: its
      // costs' sides read four savings at a time, past 32 edges.
      {.family = NetworkFamily::grid, .rows = 1, .columns = 49, .max_weight = kWide, .seed = 13},
  };
  int stopped_passes = 0;
  for (const NetworkRecipe& recipe : recipes) {
    const Network network = generate_network(recipe);
    const PreparedNetwork prepared(network);
    const std::vector<Cost> costs = definition_costs(network);
    const auto count = static_cast<std::int32_t>(costs.size());
    for (const std::int32_t k : {1, 2, count / 3, count / 2, count - 1, count, count + 1}) {
      RankedCost expected;
      if (k >= 1 && k <= count) expected.kth = costs[static_cast<std::size_t>(k) - 1];
      for (const OptionCase& row : kOptionCases) {
        ThresholdStats stats;
        ThresholdOptions options = row.options;
        options.stats = &stats;
        ASSERT_EQ(threshold_kth(prepared, k, options), expected) << recipe_name(recipe) << ", rank " << k << ", " << row.name;
        stopped_passes += stats.stopped_passes;
        // Told the count, a rank past it needs no walk.
        options.known_count = costs.size();
        ASSERT_EQ(threshold_kth(prepared, k, options), expected) << recipe_name(recipe) << ", rank " << k << ", "
                                                                  << row.name << ", count known";
      }
    }
  }
  EXPECT_GT(stopped_passes, 0) << "no bracket missed high: the sampled estimate went untried";
}

TEST(ThresholdWalk, SerialAndParallelAgreeWithListing) {
  // About a million and 350 thousand priced routes, costs spread over 2^34 values.
  const std::vector<NetworkRecipe> recipes = {
      {.family = NetworkFamily::complete, .rows = 10, .max_weight = 2147483647, .seed = 11},
      {.family = NetworkFamily::grid, .rows = 2, .columns = 15, .max_weight = 2147483647, .seed = 12},
  };
  int lowered_cuts = 0;
  for (const NetworkRecipe& recipe : recipes) {
    const PreparedNetwork prepared(generate_network(recipe));
    const auto count = static_cast<std::int32_t>(listing_answer(prepared, 0, {.threads = 1})->count.low_word());
    for (const std::int32_t k : {1, 1000, count / 2, count}) {
      const std::optional<Cost> listed = listing_answer(prepared, k)->kth;
      for (const OptionCase& row : kOptionCases) {
        ThresholdStats stats;
        ThresholdOptions options = row.options;
        options.stats = &stats;
        ASSERT_EQ(threshold_kth(prepared, k, options), RankedCost{listed})
            << recipe_name(recipe) << ", rank " << k << ", " << row.name;
        lowered_cuts += stats.lowered_cuts;
      }
    }
  }
  EXPECT_GT(lowered_cuts, 0) << "no sample lowered a cut: the aimed passes went untried";
}

TEST(ThresholdWalk, WorkFollowsTheRankNotTheRoutes) {
  // About 1.4e10 priced routes; the frontier engine gives the k-th at once.
  const PreparedNetwork prepared(
      generate_network({.family = NetworkFamily::grid, .rows = 7, .columns = 7, .max_weight = 1000, .seed = 13}));
  for (const std::int32_t k : {1, 1000, 100000}) {
    ThresholdStats stats;
    const std::optional<RankedCost> ranked = threshold_kth(prepared, k, {.stats = &stats});
    ASSERT_TRUE(ranked);
    EXPECT_EQ(ranked->kth, frontier_answer(prepared, k)->kth) << "rank " << k;
    // Some passes below k, the bracket and its narrowing, plus the serial
    // trial thrown away, at well under one step per cost counted.
    EXPECT_LT(stats.steps, 20 * static_cast<std::uint64_t>(k) + 4 * (1u << 16)) << "rank " << k;
    // One record per pass, whose steps are the walk's but for the one
    // serial trial thrown away; once a pass has met k, the walk only
    // narrows: every later pass meets k too.
    ASSERT_EQ(stats.log.size(), static_cast<std::size_t>(stats.passes)) << "rank " << k;
    std::uint64_t logged = 0;
    for (const ThresholdPassRecord& record : stats.log) logged += record.steps;
    EXPECT_LE(logged, stats.steps) << "rank " << k;
    EXPECT_GE(logged + ThresholdOptions{}.serial_steps + 1, stats.steps) << "rank " << k;
    bool bracketed = false;
    for (std::size_t i = 0; i < stats.log.size(); ++i) {
      const bool met_k = stats.log[i].met >= static_cast<std::uint64_t>(k);
      EXPECT_TRUE(met_k || !bracketed) << "rank " << k << ", pass " << i;
      bracketed = bracketed || (met_k && !stats.log[i].stopped);
    }
  }
}

TEST(ThresholdWalk, DeclinesOncePastItsDeadline) {
  const PreparedNetwork prepared(
      generate_network({.family = NetworkFamily::complete, .rows = 12, .max_weight = 1000, .seed = 14}));
  const Deadline passed_already = Deadline::after(0);
  EXPECT_EQ(threshold_kth(prepared, 1000000, {.deadline = &passed_already}), std::nullopt);
  EXPECT_EQ(listing_answer(prepared, 1000000, {.deadline = &passed_already}), std::nullopt);
  // A deadline far off changes nothing.
  const Deadline far_off = Deadline::after(3600);
  EXPECT_EQ(threshold_kth(prepared, 1000, {.deadline = &far_off}), threshold_kth(prepared, 1000));
}

}  // namespace

}  // namespace priced_routes
