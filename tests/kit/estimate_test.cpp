// The rates estimates read: a sample's, or the constant where it cannot be
// trusted; the cores threads are worth; the tests' forced and failing rates;
// and the cap on what is measured.
#include "kit/estimate.h"

#include <gtest/gtest.h>

#include <limits>

namespace priced_routes {

namespace {

TEST(MeasuredRate, TrustsOnlyASampleLongEnoughToTime) {
  struct Row {
    const char* name;
    RateSample sample;
    double rate;
    bool measured;
  };
  const Row rows[] = {
      {"no sample: the constant", {}, 5e6, false},
      {"no work: the constant", {.work = 0, .seconds = 0.01}, 5e6, false},
      {"shorter than the clock can tell: the constant", {.work = 100, .seconds = kShortestRateSample / 2}, 5e6, false},
      {"a timed sample: its rate", {.work = 2e4, .seconds = 1e-3}, 2e7, true},
      {"an unmeasurable time: the constant", {.work = 1e4, .seconds = std::numeric_limits<double>::quiet_NaN()}, 5e6,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const EstimateRate rate = measured_rate(row.sample, 5e6, "states");
    EXPECT_DOUBLE_EQ(rate.per_second, row.rate);
    EXPECT_EQ(rate.measured, row.measured);
    EXPECT_EQ(rate.unit, "states");
  }
}

TEST(MeasuredRate, ForcedRatesStandForEveryMeasurement) {
  const RateSample timed{.work = 2e4, .seconds = 1e-3};
  {
    const ForcedRates slow(0.01);
    EXPECT_DOUBLE_EQ(measured_rate(timed, 5e6, "").per_second, 5e4);
    EXPECT_DOUBLE_EQ(measured_rate({}, 5e6, "").per_second, 5e4);
    EXPECT_TRUE(constant_rate(5e6, "").measured);
    EXPECT_DOUBLE_EQ(measured_cores(8), 1);  // 0.08 cores, and never below one
    {
      const ForcedRates half(0.5);
      EXPECT_DOUBLE_EQ(measured_cores(8), 4);
    }
    EXPECT_DOUBLE_EQ(measured_rate(timed, 5e6, "").per_second, 5e4);  // the outer one stands again
  }
  const ForcedRates failing = ForcedRates::failing();
  const EstimateRate fallen = measured_rate(timed, 5e6, "");
  EXPECT_DOUBLE_EQ(fallen.per_second, 5e6);
  EXPECT_FALSE(fallen.measured);
  EXPECT_FALSE(constant_rate(5e6, "").measured);
  EXPECT_DOUBLE_EQ(measured_cores(8), 8);
  EXPECT_DOUBLE_EQ(spread_here(8, 1, true), 8);
}

TEST(MeasuredCores, AreAtLeastOneAndAtMostTheThreads) {
  EXPECT_DOUBLE_EQ(measured_cores(1), 1);
  for (const unsigned threads : {2u, 5u}) {
    SCOPED_TRACE(threads);
    const double cores = measured_cores(threads);
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, threads);
    EXPECT_DOUBLE_EQ(measured_cores(threads), cores);  // once a process
    // An engine's spread is its own where it spreads less than the machine allows.
    EXPECT_DOUBLE_EQ(spread_here(threads, 0, true), 1);
    EXPECT_LE(spread_here(threads, 1, true), cores);
    EXPECT_DOUBLE_EQ(spread_here(threads, 0.5, false), thread_spread(threads, 0.5));
  }
}

TEST(MeasuringCap, MeasuresOnlyEstimatesLongEnoughAndNearTheCheapest) {
  EXPECT_FALSE(worth_measuring(kWorthMeasuringSeconds / 2));
  EXPECT_TRUE(worth_measuring(kWorthMeasuringSeconds * 100));
  {
    const MeasuringCap near(kWorthMeasuringSeconds * 20);
    EXPECT_TRUE(worth_measuring(kWorthMeasuringSeconds * 10));
    EXPECT_FALSE(worth_measuring(kWorthMeasuringSeconds * 40));
    const MeasuringCap none(0);
    EXPECT_FALSE(worth_measuring(kWorthMeasuringSeconds * 10));
  }
  EXPECT_TRUE(worth_measuring(kWorthMeasuringSeconds * 40));
}

}  // namespace

}  // namespace priced_routes
