// Meeting in the middle on networks too large for the shared random suite:
// against the definition on medium networks for ranks from the first to
// one past the last (ties across every threshold, costs past 32 bits),
// on one thread and on several with lists merged and counted in small
// parts; against listing where the lists grow long; declining past its
// deadline, its budget or its width, and answering alike within a budget
// its first try outgrows; its estimate and the rate it measures; the
// progress it tells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "definition_costs.h"
#include "frontier/frontier_engine.h"
#include "frontier/frontier_moves.h"
#include "frontier/meet_in_middle.h"
#include "network_generator.h"
#include "walk/listing_engine.h"
#include "share_record.h"

namespace priced_routes {

namespace {

struct OptionCase {
  std::string name;
  MeetInMiddleOptions options;
};

const std::vector<OptionCase> kOptionCases = {
    {"defaults", {}},
    {"one thread", {.threads = 1}},
    {"four threads, parts of 16 entries", {.threads = 4, .slice_entries = 16}},
};

TEST(MeetInMiddle, AgreesWithTheDefinitionOnMediumNetworks) {
  constexpr Weight kWide = 2147483647;
  const std::vector<NetworkRecipe> recipes = {
      {.family = NetworkFamily::complete, .rows = 8, .max_weight = 1000, .seed = 1},
      // Ties everywhere: equal costs across every threshold.
      {.family = NetworkFamily::complete, .rows = 9, .min_weight = 1, .max_weight = 1, .seed = 2},
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 4, .max_weight = 3, .seed = 3},
      {.family = NetworkFamily::grid, .rows = 4, .columns = 5, .max_weight = 1000, .seed = 4, .relabel = true},
      {.family = NetworkFamily::random, .rows = 25, .edges = 40, .max_weight = 1000, .seed = 6},
      // Costs beyond 32 bits: many doubling passes from the cheapest cost.
      {.family = NetworkFamily::random, .rows = 12, .edges = 24, .max_weight = kWide, .seed = 7},
      {.family = NetworkFamily::grid, .rows = 2, .columns = 7, .min_weight = kWide - 600, .max_weight = kWide, .seed = 8},
  };
  for (const NetworkRecipe& recipe : recipes) {
    const Network network = generate_network(recipe);
    const PreparedNetwork prepared(network);
    const std::vector<Cost> costs = definition_costs(network);
    const auto count = static_cast<std::int32_t>(costs.size());
    for (const std::int32_t k : {0, 1, 2, count / 3, count / 2, count - 1, count, count + 1}) {
      RankedCost expected;
      if (k >= 1 && k <= count) expected.kth = costs[static_cast<std::size_t>(k) - 1];
      for (const OptionCase& row : kOptionCases) {
        MeetInMiddleOptions options = row.options;
        ASSERT_EQ(meet_in_middle_kth(prepared, k, options), expected) << recipe_name(recipe) << ", rank " << k << ", " << row.name;
        options.known_count = costs.size();
        ASSERT_EQ(meet_in_middle_kth(prepared, k, options), expected)
            << recipe_name(recipe) << ", rank " << k << ", " << row.name << ", count known";
      }
    }
  }
}

TEST(MeetInMiddle, AgreesWithListingWhereListsGrowLong) {
  // About a million and 350 thousand priced routes, costs spread over 2^34 values.
  const std::vector<NetworkRecipe> recipes = {
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 6, .max_weight = 2147483647, .seed = 11},
      {.family = NetworkFamily::grid, .rows = 2, .columns = 15, .max_weight = 2147483647, .seed = 12},
  };
  for (const NetworkRecipe& recipe : recipes) {
    const PreparedNetwork prepared(generate_network(recipe));
    const auto count = static_cast<std::int32_t>(listing_answer(prepared, 0, {.threads = 1})->count.low_word());
    for (const std::int32_t k : {1000, count / 2, count}) {
      const std::optional<Cost> listed = listing_answer(prepared, k)->kth;
      for (const OptionCase& row : {kOptionCases[1], OptionCase{"three threads, parts of 64", {.threads = 3, .slice_entries = 64}}}) {
        MeetInMiddleStats stats;
        MeetInMiddleOptions options = row.options;
        options.stats = &stats;
        ASSERT_EQ(meet_in_middle_kth(prepared, k, options), RankedCost{listed})
            << recipe_name(recipe) << ", rank " << k << ", " << row.name;
        EXPECT_GT(stats.middle_layer, 0);
        EXPECT_LT(static_cast<std::size_t>(stats.middle_layer), prepared.frontier_plan().steps.size());
      }
    }
  }
}

TEST(MeetInMiddle, StartsAgainInWideEntriesWhereNarrowOnesSaturateBelowTheRank) {
  // With every weight 1 the routes of one cost run into the hundreds of
  // millions: a narrow multiplicity saturates on the way to rank 3e8, not
  // below rank 2^24 - 1, where saturated counts are still exact for it.
  struct Case {
    std::string name;
    NetworkRecipe recipe;
    std::int32_t k;
    bool saturated;
    std::size_t entry_bytes;
  };
  const NetworkRecipe unit{.family = NetworkFamily::king_grid, .rows = 3, .columns = 14, .min_weight = 1, .max_weight = 1};
  const std::vector<Case> cases = {
      {"saturated below the rank", unit, 300000000, true, 12},
      {"at most the narrow cap", unit, (1 << 24) - 1, false, 8},
      {"wide weights", {.family = NetworkFamily::king_grid, .rows = 3, .columns = 6, .max_weight = 2147483647, .seed = 11}, 1000000, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedNetwork prepared(generate_network(c.recipe));
    MeetInMiddleStats stats;
    for (const OptionCase& row : kOptionCases) {
      MeetInMiddleOptions options = row.options;
      options.stats = &stats;
      ASSERT_EQ(meet_in_middle_kth(prepared, c.k, options), RankedCost{frontier_answer(prepared, c.k)->kth}) << row.name;
      EXPECT_EQ(stats.narrow_saturated, c.saturated) << row.name;
      EXPECT_EQ(stats.entry_bytes, c.entry_bytes) << row.name;
    }
  }
}

TEST(MeetInMiddle, DeclinesPastItsDeadlineBudgetOrWidth) {
  const PreparedNetwork grid(
      generate_network({.family = NetworkFamily::grid, .rows = 5, .columns = 5, .max_weight = 1000, .seed = 14}));
  const Deadline passed_already = Deadline::after(0);
  EXPECT_EQ(meet_in_middle_kth(grid, 100000, {.deadline = &passed_already}), std::nullopt);
  const Deadline far_off = Deadline::after(3600);
  const std::optional<RankedCost> answer = meet_in_middle_kth(grid, 100000, {.deadline = &far_off});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer, RankedCost{listing_answer(grid, 100000)->kth});
  // Within any budget the answer is right or declined; a pass past the
  // budget is tried again nearer, so some small budgets still answer.
  int answered = 0;
  for (const std::size_t budget : {std::size_t{1} << 10, std::size_t{1} << 16, std::size_t{1} << 19, std::size_t{1} << 21}) {
    const std::optional<RankedCost> within = meet_in_middle_kth(grid, 100000, {.memory_budget = budget});
    if (within) {
      EXPECT_EQ(within, answer) << budget;
      ++answered;
    }
  }
  EXPECT_GT(answered, 0);
  EXPECT_LT(answered, 4);
  const PreparedNetwork complete(
      generate_network({.family = NetworkFamily::complete, .rows = 30, .max_weight = 1000, .seed = 15}));
  ASSERT_GT(complete.frontier_plan().width, kMaxFrontierWidth);
  EXPECT_EQ(meet_in_middle_kth(complete, 10, {}), std::nullopt);
  // The estimate: none past the width; from its sample, more for a larger rank.
  EXPECT_EQ(meet_in_middle_estimate(complete, 10, 4).seconds, kCannot.seconds);
  const Estimate small = meet_in_middle_estimate(grid, 1000, 4);
  const Estimate large = meet_in_middle_estimate(grid, 100000, 4);
  // A sample that outlasts its time (sample_seconds: a slow build, a busy
  // machine) gives no estimate at all: only estimates made are compared.
  if (std::isfinite(small.seconds)) {
    EXPECT_GT(small.bytes, 0);
  }
  if (std::isfinite(small.seconds) && std::isfinite(large.seconds)) {
    EXPECT_LT(small.seconds, large.seconds);
    EXPECT_LT(large.seconds, 1e3);
  }
}

TEST(MeetInMiddle, AnswersAlikeNearerWithinABudgetItsFirstTryOutgrows) {
  // A pass aims past k; where that outgrows the budget (or is foreseen to),
  // the passes aim at k itself with less to spare, and answer as the
  // unbounded run does. From the whole run's peak down, some budget below
  // it must still answer, every one alike or not at all.
  const PreparedNetwork network(generate_network(
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 6, .max_weight = 2147483647, .seed = 11}));
  for (const std::int32_t k : {20000, 100000}) {
    SCOPED_TRACE("rank " + std::to_string(k));
    MeetInMiddleStats plain;
    const std::optional<RankedCost> expected = meet_in_middle_kth(network, k, {.threads = 2, .stats = &plain});
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected, RankedCost{listing_answer(network, k)->kth});
    int answered_below = 0;
    for (const double share : {0.9, 0.8, 0.7}) {
      const auto budget = static_cast<std::size_t>(share * static_cast<double>(plain.peak_bytes));
      MeetInMiddleStats within;
      const std::optional<RankedCost> answer =
          meet_in_middle_kth(network, k, {.threads = 2, .memory_budget = budget, .stats = &within});
      if (!answer) continue;
      EXPECT_EQ(answer, expected) << budget << " bytes";
      ++answered_below;
    }
    EXPECT_GT(answered_below, 0);
  }
}

TEST(MeetInMiddle, MeasuresItsRateOrFallsBackOnTheConstants) {
  // A sample of nothing, of too few entries, of no time, or whose last pass
  // took little more than a pass over the states measures nothing.
  for (const MeetSample sample : {MeetSample{}, MeetSample{kFewestMeetSampleEntries - 1, 0.01},
                                  MeetSample{1'000'000, 0}, MeetSample{1'000'000, -1},
                                  MeetSample{1'000'000, 0.05, 0.045}}) {
    const MeetInMiddleRates rates = meet_in_middle_rates(sample);
    EXPECT_FALSE(rates.measured) << sample.entries << " entries in " << sample.seconds << " s";
    EXPECT_EQ(rates.entries_per_second, kMeetInMiddleRates.entries_per_second);
  }
  // The rate is the entries' over the time the last pass took past a pass over the states.
  const MeetInMiddleRates measured = meet_in_middle_rates({1'000'000, 0.05, 0.01});
  EXPECT_TRUE(measured.measured);
  EXPECT_DOUBLE_EQ(measured.entries_per_second, 2.5e7 * kMeetInMiddleRates.run_per_sample);
  EXPECT_EQ(measured.thread_share, kMeetInMiddleRates.thread_share);
  // The estimate reads the rate its own sample measured on the network asked.
  const PreparedNetwork grid(
      generate_network({.family = NetworkFamily::grid, .rows = 5, .columns = 5, .max_weight = 1000, .seed = 14}));
  MeetInMiddleRates read;
  const Estimate estimate = meet_in_middle_estimate(grid, 100000, 4, kDefaultMemoryBudget, &read);
  if (std::isfinite(estimate.seconds)) {
    EXPECT_GT(read.entries_per_second, 0);
    EXPECT_GT(estimate.seconds, 0);
  }
  MeetInMiddleRates none;
  const PreparedNetwork complete(
      generate_network({.family = NetworkFamily::complete, .rows = 30, .max_weight = 1000, .seed = 15}));
  EXPECT_EQ(meet_in_middle_estimate(complete, 10, 4, kDefaultMemoryBudget, &none).seconds, kCannot.seconds);
  EXPECT_FALSE(none.measured);
}

using testing::ShareRecord;

TEST(MeetInMiddle, TellsTheShareDoneFromTheCallersThread) {
  const PreparedNetwork network(generate_network(
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 6, .max_weight = 2147483647, .seed = 11}));
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ShareRecord record;
    ASSERT_TRUE(meet_in_middle_kth(network, 300000, {.threads = threads, .slice_entries = 64, .progress = &record}));
    // Every layer step of every pass, and every halving of the bisection.
    EXPECT_GT(record.shares.size(), 20u);
    EXPECT_GT(record.shares.front(), 0.0);
    EXPECT_EQ(record.shares.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(record.shares.begin(), record.shares.end()));
    // Most of the run is told before its end: the last pass is foreseen.
    EXPECT_GT(*(record.shares.end() - 2), 0.5);
    for (const std::thread::id thread : record.threads) EXPECT_EQ(thread, std::this_thread::get_id());
  }
}

}  // namespace

}  // namespace priced_routes
