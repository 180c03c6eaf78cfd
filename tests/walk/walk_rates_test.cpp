// The walk's rates: read off a timed sample where it is long enough, the
// constants where not, and the estimates of listing and the threshold walk
// in proportion to the rates they are given.
#include "walk/walk_rates.h"

#include <gtest/gtest.h>

#include "kit/estimate.h"
#include "network_generator.h"
#include "walk/listing_engine.h"
#include "walk/route_prefixes.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

namespace {

TEST(WalkRates, MeasuredWhereTheSampleIsLongEnoughElseTheConstants) {
  struct Row {
    const char* name;
    WalkSample sample;
    bool measured;
  };
  const Row rows[] = {
      {"a sample of 2^16 steps in 2 ms", {.steps = 65536, .priced_routes = 500'000, .seconds = 2e-3}, true},
      {"too few steps", {.steps = kFewestSampleSteps - 1, .priced_routes = 30'000, .seconds = 1e-3}, false},
      {"too short to time", {.steps = 65536, .priced_routes = 500'000, .seconds = kShortestSampleSeconds / 2}, false},
      {"no time at all", {.steps = 65536, .priced_routes = 500'000, .seconds = 0}, false},
      {"no priced route met", {.steps = 65536, .priced_routes = 0, .seconds = 2e-3}, false},
      {"no sample", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WalkRates rates = walk_rates(row.sample);
    EXPECT_EQ(rates.measured, row.measured);
    if (row.measured) {
      const double steps_per_second = static_cast<double>(row.sample.steps) / row.sample.seconds;
      EXPECT_DOUBLE_EQ(rates.threshold.steps_per_second, steps_per_second);
      EXPECT_DOUBLE_EQ(rates.listing.steps_per_second, steps_per_second);
      EXPECT_DOUBLE_EQ(rates.listing.routes_per_second, static_cast<double>(row.sample.priced_routes) / row.sample.seconds);
    } else {
      EXPECT_EQ(rates.listing.routes_per_second, kListingRates.routes_per_second);
      EXPECT_EQ(rates.listing.steps_per_second, kListingRates.steps_per_second);
      EXPECT_EQ(rates.threshold.steps_per_second, kThresholdWalkRates.steps_per_second);
    }
    // What is not measured stays the constants'.
    EXPECT_EQ(rates.listing.thread_gain, kListingRates.thread_gain);
    EXPECT_EQ(rates.threshold.thread_gain, kThresholdWalkRates.thread_gain);
    EXPECT_EQ(rates.threshold.sample_rank, kThresholdWalkRates.sample_rank);
  }
}

TEST(WalkRates, ListingEstimateReadsTheRatesItIsGiven) {
  const ListingRates rates{.routes_per_second = 1e8, .steps_per_second = 1e7, .thread_gain = 0.5};
  // Alone: the routes at the rate. Shared: the cut into prefixes, then the routes spread.
  EXPECT_DOUBLE_EQ(listing_estimate(1e6, 1, rates).seconds, 1e-2);
  EXPECT_DOUBLE_EQ(listing_estimate(1e6, 3, rates).seconds, kCutSteps / 1e7 + 1e-2 / 2);
  // Over ranks: the cut, then the routes spread over every rank's threads.
  EXPECT_DOUBLE_EQ(listing_estimate(1e6, 1, rates, 2).seconds, kCutSteps / 1e7 + 1e-2 / 2);
  EXPECT_DOUBLE_EQ(listing_estimate(1e6, 3, rates, 3).seconds, kCutSteps / 1e7 + 1e-2 / 6);
  // Twice the rates, half the time; the defaults are the constants.
  const ListingRates faster{.routes_per_second = 2e8, .steps_per_second = 2e7, .thread_gain = 0.5};
  EXPECT_DOUBLE_EQ(listing_estimate(1e6, 3, faster).seconds, listing_estimate(1e6, 3, rates).seconds / 2);
  EXPECT_DOUBLE_EQ(listing_estimate(1e6, 4).seconds, listing_estimate(1e6, 4, kListingRates).seconds);
}

TEST(WalkRates, ThresholdEstimateWeighsItsOwnSampleBesideTheRateGiven) {
  const PreparedNetwork prepared(generate_network(
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 6, .max_weight = 1000, .k = 1}));
  // Rates so slow that the walk takes seconds: worth measuring.
  ThresholdWalkRates slow = kThresholdWalkRates;
  slow.steps_per_second = 100;
  ThresholdWalkRates fast = slow;
  fast.steps_per_second = 400;
  for (const unsigned threads : {1u, 6u}) {
    SCOPED_TRACE(threads);
    // The sample's steps are the same on every call: only the rates differ.
    // `forced` holds the sample's measured rate through the call.
    const auto estimate = [&](const ThresholdWalkRates& rates, const ForcedRates& forced) {
      static_cast<void>(forced);
      return threshold_estimate(prepared, 100'000, threads, rates);
    };
    // Where its own sample measures nothing, the rate given stands.
    const Estimate at_slow = estimate(slow, ForcedRates::failing());
    const Estimate at_fast = estimate(fast, ForcedRates::failing());
    ASSERT_GT(at_slow.seconds, 0);
    EXPECT_DOUBLE_EQ(at_fast.seconds, at_slow.seconds / 4);
    EXPECT_EQ(at_fast.bytes, at_slow.bytes);
    EXPECT_FALSE(at_slow.rate.measured);
    EXPECT_EQ(at_slow.rate.per_second, 0) << "a rate of its own told, where none was measured";
    // Its own sample at a sixteenth of the rate given: their geometric
    // mean, a quarter of it, so four times the time.
    const Estimate measured_slow = estimate(slow, ForcedRates(1.0 / 16));
    const Estimate measured_fast = estimate(fast, ForcedRates(1.0 / 16));
    EXPECT_TRUE(measured_slow.rate.measured);
    EXPECT_DOUBLE_EQ(measured_slow.rate.per_second, slow.steps_per_second / 4);
    EXPECT_DOUBLE_EQ(measured_slow.seconds, 4 * at_slow.seconds);
    EXPECT_DOUBLE_EQ(measured_fast.seconds, measured_slow.seconds / 4);
    // A walk too short to be worth measuring keeps the rate given.
    ThresholdWalkRates quick = slow;
    quick.steps_per_second = 1e9;
    EXPECT_FALSE(estimate(quick, ForcedRates(1.0 / 16)).rate.measured);
    EXPECT_DOUBLE_EQ(estimate(quick, ForcedRates(1.0 / 16)).seconds, estimate(quick, ForcedRates::failing()).seconds);
  }
}

TEST(WalkRates, QuickListingTellsWhatItsWalkDid) {
  const PreparedNetwork prepared(
      generate_network({.family = NetworkFamily::grid, .rows = 5, .columns = 5, .max_weight = 1000, .k = 3}));
  const Answer full = *listing_answer(prepared, 0);
  // Whole: the sample met every priced route.
  WalkSample whole;
  ASSERT_EQ(quick_listing_answer(prepared, 0, std::uint64_t{1} << 30, &whole), full);
  EXPECT_EQ(WideCount(whole.priced_routes), full.count);
  EXPECT_GT(whole.steps, 0u);
  EXPECT_GE(whole.seconds, 0);
  // Given up: as many steps as it was allowed and one, and some of the routes.
  WalkSample part;
  ASSERT_EQ(quick_listing_answer(prepared, 3, 100, &part), std::nullopt);
  EXPECT_EQ(part.steps, 101u);
  EXPECT_GT(part.priced_routes, 0u);
  EXPECT_LT(part.priced_routes, whole.priced_routes);
}

}  // namespace

}  // namespace priced_routes
