// The listing engine on networks too large for the shared random suite:
// against the definition on medium networks, for ranks from before the
// first to past the last, under options that force each way of selecting
// the k-th (one exact histogram, kept costs, chains of tiny histograms) and
// each way of sharing the walk between threads; and serial against parallel
// on networks of several hundred thousand priced routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "definition_costs.h"
#include "network_generator.h"
#include "walk/listing_engine.h"

namespace priced_routes {

namespace {

struct OptionCase {
  std::string name;
  ListingOptions options;
};

// Ways of sharing the walk between threads.
const std::vector<OptionCase> kSharing = {
    {"defaults", {}},
    {"one thread", {.threads = 1}},
    {"shared from the first step", {.threads = 4, .serial_steps = 0}},
    {"shared after 200 steps alone", {.threads = 3, .serial_steps = 200}},
};

// Ways of selecting the k-th: halving the window every pass down to a single
// cost, or a few small histograms until a handful of costs can be kept.
const std::vector<OptionCase> kSelection = {
    {"two buckets, nothing kept", {.threads = 1, .histogram_bits = 1, .kept_costs = 0}},
    {"eight buckets, five kept", {.threads = 3, .histogram_bits = 3, .kept_costs = 5, .serial_steps = 50}},
};

// Ranks from before the first to past the last of `count` priced routes.
std::vector<std::int32_t> ranks_for(std::uint64_t count) {
  const auto c = static_cast<std::int32_t>(count);
  return {0, 1, c / 3, c / 2, c, c + 1};
}

TEST(ListingEngine, AgreesWithTheDefinitionOnMediumNetworks) {
  constexpr Weight kWide = 2147483647;
  const std::vector<NetworkRecipe> recipes = {
      {.family = NetworkFamily::complete, .rows = 8, .max_weight = 1000, .seed = 1},
      {.family = NetworkFamily::complete, .rows = 9, .max_weight = 12, .seed = 2},  // many equal costs
      {.family = NetworkFamily::grid, .rows = 4, .columns = 4, .max_weight = 1000, .seed = 3, .relabel = true},
      {.family = NetworkFamily::grid, .rows = 4, .columns = 5, .max_weight = 1000, .seed = 4},
      {.family = NetworkFamily::grid, .rows = 2, .columns = 12, .max_weight = 1000, .seed = 5},
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 4, .max_weight = 100, .seed = 6},
      {.family = NetworkFamily::random, .rows = 20, .edges = 28, .max_weight = 1000, .seed = 7},
      {.family = NetworkFamily::random, .rows = 25, .edges = 40, .max_weight = 1000, .seed = 8},
      {.family = NetworkFamily::random, .rows = 30, .edges = 40, .max_weight = 1000, .seed = 8, .relabel = true},
      // Costs beyond 32 bits, spread so widely that the default histogram needs refining.
      {.family = NetworkFamily::grid, .rows = 2, .columns = 7, .min_weight = kWide - 600, .max_weight = kWide, .seed = 9},
      {.family = NetworkFamily::random, .rows = 12, .edges = 20, .max_weight = kWide, .seed = 10},
  };
  for (const NetworkRecipe& recipe : recipes) {
    const Network network = generate_network(recipe);
    const PreparedNetwork prepared(network);
    const std::vector<Cost> costs = definition_costs(network);
    for (const std::int32_t k : ranks_for(costs.size())) {
      Answer expected{WideCount(costs.size()), std::nullopt};
      if (k >= 1 && static_cast<std::size_t>(k) <= costs.size()) expected.kth = costs[static_cast<std::size_t>(k) - 1];
      for (const auto* table : {&kSharing, &kSelection}) {
        for (const OptionCase& row : *table) {
          ASSERT_EQ(listing_answer(prepared, k, row.options), expected)
              << recipe_name(recipe) << ", rank " << k << ", " << row.name;
        }
      }
    }
  }
}

TEST(ListingEngine, SerialAndParallelAgreeBeyondTheDefinition) {
  // Near a million and 350 thousand priced routes, with costs spread over 2^34 values.
  const std::vector<NetworkRecipe> recipes = {
      {.family = NetworkFamily::complete, .rows = 10, .max_weight = 2147483647, .seed = 11},
      {.family = NetworkFamily::grid, .rows = 2, .columns = 15, .max_weight = 2147483647, .seed = 12},
  };
  for (const NetworkRecipe& recipe : recipes) {
    const PreparedNetwork prepared(generate_network(recipe));
    const Answer counted = *listing_answer(prepared, 0, {.threads = 1});
    ASSERT_TRUE(counted.count.fits_word());
    const auto count = static_cast<std::int32_t>(counted.count.low_word());
    for (const std::int32_t k : {1, count / 2, count}) {
      const Answer serial = *listing_answer(prepared, k, {.threads = 1});
      ASSERT_EQ(serial.count, counted.count);
      ASSERT_TRUE(serial.kth.has_value());
      for (const OptionCase& row : kSharing) {
        ASSERT_EQ(listing_answer(prepared, k, row.options), serial) << recipe_name(recipe) << ", rank " << k << ", " << row.name;
      }
    }
  }
}

TEST(ListingEngine, QuickListingAnswersOnlyWithinItsSteps) {
  Network network = generate_network({.family = NetworkFamily::complete, .rows = 9, .max_weight = 1000, .seed = 13});
  const PreparedNetwork prepared(network);
  const Answer full = *listing_answer(prepared, 5000);
  EXPECT_EQ(quick_listing_answer(prepared, 5000, 100), std::nullopt);
  EXPECT_EQ(quick_listing_answer(prepared, 5000, std::uint64_t{1} << 30), full);
  // No route at all is an answer, not a refusal.
  network.n = 1;
  EXPECT_EQ(quick_listing_answer(PreparedNetwork(network), 5000, 1), Answer{});
}

}  // namespace

}  // namespace priced_routes
