// The progress display with a fake clock and a memory stream: the notice
// once past ten seconds and not before, the running rate measured from the
// last share of 0, and where a cluster would share
// the work, past an hour, a sentence that says so; the words for durations and counts,
// the line drawn in place on a terminal and its erasure, and silence when
// quiet. Then what reports to it: each engine's shares rise to 1, the
// solver names its stages and finishes, and the estimate of the priced
// routes that listing is told when it runs uncounted.
#include "app/progress_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "choice/solver.h"
#include "choice/spreading.h"
#include "frontier/frontier_counter.h"
#include "frontier/frontier_engine.h"
#include "kit/estimate.h"
#include "network_generator.h"
#include "subsets/subset_engine.h"
#include "walk/listing_engine.h"

namespace priced_routes {

namespace {

constexpr double kYearSeconds = 365.25 * 24 * 3600;

TEST(Progress, SaysDurationsInTheirLargestUnit) {
  const struct {
    double seconds;
    const char* words;
  } rows[] = {
      {0.3, "less than a second"},
      {1, "1 second"},
      {45.4, "45 seconds"},
      {89, "89 seconds"},
      {90, "2 minutes"},
      {3000, "50 minutes"},
      {5400, "2 hours"},
      {20 * 3600, "20 hours"},
      {129600, "2 days"},
      {400 * 86400, "400 days"},
      {2 * kYearSeconds, "2 years"},
      {800 * kYearSeconds, "800 years"},
      {9999 * kYearSeconds, "9999 years"},
      {1e4 * kYearSeconds, "10^4 years"},
      {1.4e7 * kYearSeconds, "10^7 years"},
      {HUGE_VAL, "without end"},
  };
  for (const auto& row : rows) EXPECT_EQ(human_duration(row.seconds), row.words) << row.seconds;
}

TEST(Progress, SaysCountsExactlyOrInTwoDigits) {
  const struct {
    double count;
    const char* words;
  } rows[] = {
      {0, "0"}, {52136, "52136"}, {999999, "999999"}, {1e6, "1.0e6"}, {2.5e8, "2.5e8"}, {9.96e9, "1.0e10"},
      {1.6e24, "1.6e24"},
  };
  for (const auto& row : rows) EXPECT_EQ(rough_count(row.count), row.words) << row.count;
}

// A display on a memory stream, with a clock the test sets.
struct FakeDisplay {
  explicit FakeDisplay(bool terminal, int columns = 0)
      : display({.out = &out, .terminal = terminal, .columns = columns, .clock = [this] { return now; }}) {}

  // The clock moved on to `seconds`, then `share` of the stage reported done.
  void advance_at(double seconds, double share) {
    now = seconds;
    display.advance(share);
  }

  double now = 0;
  std::ostringstream out;
  ProgressDisplay display;
};

TEST(Progress, NoticesOnceAStageWhenItIsEstimatedPastTenSeconds) {
  FakeDisplay fake(false);
  fake.display.stage("counting", 9.5);
  fake.advance_at(0.5, 0.1);
  EXPECT_EQ(fake.out.str(), "");
  fake.display.stage("listing about 1.6e24 priced routes", 4.3e14);
  fake.advance_at(5, 1e-12);
  EXPECT_EQ(fake.out.str(), "priced-routes: listing about 1.6e24 priced routes: about 10^7 years here\n");
  // A fallback with another outlook is told too; a short one is not.
  fake.display.stage("ranking", 1e9);
  fake.display.stage("walking", 3);
  fake.advance_at(6, 0.9);
  fake.display.finish();
  EXPECT_EQ(fake.out.str(),
            "priced-routes: listing about 1.6e24 priced routes: about 10^7 years here\n"
            "priced-routes: ranking: about 32 years here\n");
}

// The stages ahead are told past ten seconds, not under, and leave the next
// stage's own notice to come.
TEST(Progress, TellsTheOutlookOfTheStagesAheadPastTenSeconds) {
  FakeDisplay fake(false);
  fake.display.foresee("counting, then the k-th cost", 9);
  EXPECT_EQ(fake.out.str(), "");
  fake.display.foresee("counting, then the k-th cost", 21);
  fake.display.stage("counting", 2);
  fake.display.stage("ranking", 19);
  EXPECT_EQ(fake.out.str(),
            "priced-routes: counting, then the k-th cost: about 21 seconds here\n"
            "priced-routes: ranking: about 19 seconds here\n");
}

// Past an hour, work the cluster build would share says so, other work and
// shorter work does not; the cluster build's notice tells its time on the job.
TEST(Progress, NoticesOfLongWorkAClusterWouldShareSaySo) {
  const std::string node_sets = std::string(kNodeSetStagePrefix) + "38 sets of inner nodes";
  std::ostringstream out;
  double now = 0;
  ProgressDisplay plain({.out = &out, .clock = [&] { return now; }, .cluster_would_share = cluster_would_share});
  plain.stage(node_sets, 3 * 3600);
  plain.stage(kFrontierCounterStage, 1800);
  plain.stage(std::string(kFrontierCounterStage), 2 * 3600);
  plain.stage("listing about 1.6e24 priced routes", 4.3e14);
  plain.stage(kThresholdStage, 2 * 3600);
  plain.stage("ranking the costs by the frontier states' lists", 2 * 3600);  // this engine does not spread
  const std::string hint = ". The cluster build, priced-routes-mpi, would share it among machines\n";
  EXPECT_EQ(out.str(), "priced-routes: " + node_sets + ": about 3 hours here" + hint + "priced-routes: " +
                           std::string(kFrontierCounterStage) + ": about 30 minutes here\n" + "priced-routes: " +
                           std::string(kFrontierCounterStage) + ": about 2 hours here" + hint +
                           "priced-routes: listing about 1.6e24 priced routes: about 10^7 years here" + hint +
                           "priced-routes: " + std::string(kThresholdStage) + ": about 2 hours here" + hint +
                           "priced-routes: ranking the costs by the frontier states' lists: about 2 hours here\n");
  std::ostringstream job_out;
  ProgressDisplay on_job({.out = &job_out, .clock = [&] { return now; }, .where = "on this job"});
  on_job.stage(node_sets, 3 * 3600);
  EXPECT_EQ(job_out.str(), "priced-routes: " + node_sets + ": about 3 hours on this job\n");
}

TEST(Progress, NoticesWhenTheStagesOwnRateShowsItLong) {
  FakeDisplay fake(false);
  fake.display.stage("listing", 2);
  fake.advance_at(0.5, 0.01);  // too early to trust the rate; the estimate leaves 1.5 seconds
  fake.advance_at(2, 0.5);     // 2 seconds left
  EXPECT_EQ(fake.out.str(), "");
  fake.advance_at(4, 0.6);     // 2.7 seconds left: still quiet
  EXPECT_EQ(fake.out.str(), "");

  FakeDisplay slow(false);
  slow.display.stage("listing", 2);
  slow.advance_at(3, 0.1);  // 27 seconds left
  slow.advance_at(30, 0.2);
  EXPECT_EQ(slow.out.str(), "priced-routes: listing: about 27 seconds here\n");

  // Work that reports a share of 0 (a search before the shares start) is
  // not in the rate: 1.2 seconds for 0.4 leave 1.8 seconds, not 12.
  FakeDisplay searched(false);
  searched.display.stage("walking", 8);
  searched.advance_at(1, 0);
  searched.advance_at(7, 0);
  searched.advance_at(8.2, 0.4);
  EXPECT_EQ(searched.out.str(), "");
  searched.advance_at(20, 0.45);  // 13 seconds for 0.45: 16 seconds left
  EXPECT_EQ(searched.out.str(), "priced-routes: walking: about 16 seconds here\n");
}

TEST(Progress, DrawsTheLineInPlaceOnATerminalAndErasesIt) {
  FakeDisplay fake(true);
  fake.display.stage("walking", 5);
  fake.advance_at(0.1, 0.05);  // too soon to draw
  EXPECT_EQ(fake.out.str(), "");
  fake.advance_at(2, 0.4);
  const std::string line = "\rpriced-routes: walking: 40.0%, 2 seconds so far, about 3 seconds left\033[K";
  EXPECT_EQ(fake.out.str(), line);
  fake.advance_at(2.1, 0.45);  // drawn a moment ago
  EXPECT_EQ(fake.out.str(), line);
  fake.display.finish();
  fake.display.finish();
  EXPECT_EQ(fake.out.str(), line + "\r\033[K");
}

TEST(Progress, CutsTheLineToTheTerminalsWidth) {
  FakeDisplay fake(true, 30);
  fake.display.stage("walking", 5);
  fake.advance_at(2, 0.4);
  EXPECT_EQ(fake.out.str(), "\rpriced-routes: walking: 40.0%\033[K");
}

TEST(Progress, ErasesTheLineBeforeTheNotice) {
  FakeDisplay fake(true);
  fake.display.stage("walking", 5);
  fake.advance_at(1, 0.5);
  fake.display.stage("listing", 60);
  EXPECT_EQ(fake.out.str(),
            "\rpriced-routes: walking: 50.0%, 1 second so far, about 1 second left\033[K"
            "\r\033[K"
            "priced-routes: listing: about 60 seconds here\n");
}

TEST(Progress, DrawsNoLineOffATerminalAndNothingWhenQuiet) {
  FakeDisplay fake(false);
  fake.display.stage("walking", 5);
  fake.now = 2;
  fake.display.advance(0.4);
  fake.display.stage("listing", 1e9);
  fake.now = 4;
  fake.display.advance(0.01);
  fake.display.finish();
  EXPECT_EQ(fake.out.str(), "priced-routes: listing: about 32 years here\n");
  // Quiet: no display at all, so nothing is shown and nothing is weighed for one.
  EXPECT_EQ(stderr_progress(true), nullptr);
}

// Everything a sink is told, stage by stage.
struct Recorder final : ProgressSink {
  struct Stage {
    std::string what;
    double estimated_seconds;
    std::vector<double> shares;
  };
  void stage(std::string_view what, double estimated_seconds) override {
    stages.push_back({std::string(what), estimated_seconds, {}});
  }
  void advance(double share) override {
    if (stages.empty()) stage("", 0);  // an engine run on its own: one stage without a name
    stages.back().shares.push_back(share);
  }
  void finish() override { ++finishes; }
  void foresee(std::string_view what, double estimated_seconds) override {
    outlooks.push_back({std::string(what), estimated_seconds, {}});
  }

  std::vector<Stage> stages;
  std::vector<Stage> outlooks;  // the stages ahead, as foreseen
  int finishes = 0;
};

// Shares from 0 to 1, never falling, and more of them than `at_least`.
void expect_rising_to_one(const std::vector<double>& shares, std::size_t at_least) {
  ASSERT_GT(shares.size(), at_least);
  EXPECT_GE(shares.front(), 0);
  for (std::size_t i = 1; i < shares.size(); ++i) EXPECT_LE(shares[i - 1], shares[i]) << "share " << i;
  EXPECT_EQ(shares.back(), 1);
}

TEST(Progress, PhasesScaleSharesIntoTheRun) {
  Recorder recorder;
  PhaseProgress phases(&recorder);
  phases.begin(0.25);
  phases.advance(0.5);
  phases.begin(0.75);
  phases.advance(0.5);
  phases.done();
  ASSERT_EQ(recorder.stages.size(), 1u);
  EXPECT_EQ(recorder.stages[0].shares, (std::vector<double>{0, 0.125, 0.25, 0.625, 1}));
  PhaseProgress silent(nullptr);
  EXPECT_FALSE(silent.active());
  silent.begin(1);
  silent.done();
}

TEST(Progress, EveryEngineReportsSharesRisingToOne) {
  const Network grid = generate_network({.family = NetworkFamily::grid, .rows = 5, .columns = 5, .max_weight = 1000});
  const Network dense = generate_network({.family = NetworkFamily::complete, .rows = 11, .max_weight = 1000});
  const Network king = generate_network({.family = NetworkFamily::king_grid, .rows = 3, .columns = 4, .max_weight = 99});
  using Run = std::function<void(const PreparedNetwork&, std::int32_t, ProgressSink*)>;
  const Run listing_shared = [](const PreparedNetwork& network, std::int32_t k, ProgressSink* sink) {
    listing_answer(network, k, {.threads = 3, .histogram_bits = 4, .kept_costs = 10, .serial_steps = 0, .progress = sink});
  };
  const Run listing_alone = [](const PreparedNetwork& network, std::int32_t k, ProgressSink* sink) {
    listing_answer(network, k, {.threads = 1, .progress = sink});
  };
  const Run frontier = [](const PreparedNetwork& network, std::int32_t k, ProgressSink* sink) {
    ASSERT_TRUE(frontier_answer(network, k, {.progress = sink}));
  };
  const Run counter = [](const PreparedNetwork& network, std::int32_t, ProgressSink* sink) {
    ASSERT_TRUE(frontier_counter_count(network, {.threads = 3, .shared_from_width = 1, .progress = sink}));
  };
  const Run subset = [](const PreparedNetwork& network, std::int32_t k, ProgressSink* sink) {
    ASSERT_TRUE(subset_answer(network, k, {.progress = sink}));
  };
  const struct {
    const char* name;
    const Network& network;
    std::int32_t k;
    Run run;
    std::size_t at_least;  // reports before the last: prefixes, layers
  } rows[] = {
      // How often the shared walk's reporter wakes depends on the threads' timing, so only each
      // pass's start is certain.
      {"listing, shared, counting", dense, 0, listing_shared, 1},
      {"listing, shared, several passes", dense, 40000, listing_shared, 3},
      {"listing, alone", grid, 7, listing_alone, 0},
      {"frontier, counting", king, 0, frontier, 10},
      {"frontier, cost lists", king, 500, frontier, 10},
      {"frontier counter", king, 0, counter, 10},
      {"frontier counter, wider", grid, 0, counter, 20},
      // The subset engine's second pass ends early once no partial route can still rank: at least
      // the layers of its count pass, and the first of the second.
      {"subset, counting", dense, 0, subset, 8},
      {"subset, cheapest", dense, 1, subset, 9},
      {"subset, cost lists", dense, 5000, subset, 9},
      {"subset, past the last rank", dense, 2147483647, subset, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Recorder recorder;
    row.run(PreparedNetwork(row.network), row.k, &recorder);
    ASSERT_EQ(recorder.stages.size(), 1u);
    expect_rising_to_one(recorder.stages[0].shares, row.at_least);
    EXPECT_EQ(recorder.finishes, 0);  // the answer is the solver's to announce
  }
}

TEST(Progress, TheSolverNamesItsStagesAndFinishes) {
  const struct {
    const char* name;
    NetworkRecipe recipe;
    std::vector<std::string> stages;  // how each begins
    std::size_t shares_beyond = 1;    // each stage reports more shares than this (a run of milliseconds: only its end)
  } rows[] = {
      {"few routes: no stage", {.family = NetworkFamily::grid, .rows = 5, .columns = 5, .max_weight = 1000, .k = 3}, {}},
      {"a narrow grid: frontier counting, then a walk of the cheapest routes",
       {.family = NetworkFamily::grid, .rows = 6, .columns = 5, .max_weight = 1000, .k = 1},
       {"counting the priced routes over the frontier states", "walking the routes cheaper than the k-th cost"}, 0},
      {"a dense network past its last rank: counting alone, by twin classes",
       {.family = NetworkFamily::complete, .rows = 12, .max_weight = 1000, .k = 2147483647},
       {"counting the priced routes by classes of interchangeable nodes"}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Network network = generate_network(row.recipe);
    Recorder recorder;
    const Choice told = choose_and_answer(network, {.progress = &recorder});
    EXPECT_EQ(told.answer, choose_and_answer(network).answer);
    ASSERT_EQ(recorder.stages.size(), row.stages.size());
    for (std::size_t i = 0; i < row.stages.size(); ++i) {
      EXPECT_EQ(recorder.stages[i].what.rfind(row.stages[i], 0), 0u) << recorder.stages[i].what;
      EXPECT_GE(recorder.stages[i].estimated_seconds, 0);
      expect_rising_to_one(recorder.stages[i].shares, row.shares_beyond);
    }
    EXPECT_EQ(recorder.finishes, 1);
  }
}

// A count estimated to take a while (its rates forced a thousand times
// slower) is told with the k-th cost after it, before either runs, and at
// no less than the count's own estimate; a quick count, or one past which
// no k-th cost is sought, is not.
TEST(Progress, TheSolverForeseesTheKthCostBehindALongCount) {
  const Network king =
      generate_network({.family = NetworkFamily::king_grid, .rows = 5, .columns = 5, .max_weight = 1000, .k = 500000});
  Network uncounted = king;
  uncounted.k = 0;
  const struct {
    const char* name;
    const Network& network;
    double rate_scale;
    bool foreseen;
  } rows[] = {
      {"a long count", king, 1e-3, true},
      {"a quick count", king, 1, false},
      {"no k-th cost", uncounted, 1e-3, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Answer expected = choose_and_answer(row.network).answer;
    const ForcedRates forced(row.rate_scale);
    Recorder recorder;
    const Choice told = choose_and_answer(row.network, {.threads = 2, .progress = &recorder});
    EXPECT_EQ(told.answer, expected);
    ASSERT_EQ(recorder.outlooks.size(), row.foreseen ? 1u : 0u);
    if (!row.foreseen) continue;
    ASSERT_FALSE(recorder.stages.empty());
    const Recorder::Stage& outlook = recorder.outlooks[0];
    EXPECT_EQ(outlook.what, recorder.stages[0].what + ", then the k-th cost");
    EXPECT_GE(outlook.estimated_seconds, recorder.stages[0].estimated_seconds);
  }
}

TEST(Progress, EstimatesThePricedRoutesListingWillMeet) {
  constexpr double kWithin = 1.1;  // the largest ratio between estimate and count, either way
  const NetworkRecipe recipes[] = {
      {.family = NetworkFamily::complete, .rows = 10, .max_weight = 9},
      {.family = NetworkFamily::complete, .rows = 14, .max_weight = 9, .relabel = true},
      {.family = NetworkFamily::grid, .rows = 5, .columns = 5, .max_weight = 9},
      {.family = NetworkFamily::king_grid, .rows = 4, .columns = 4, .max_weight = 9},
      {.family = NetworkFamily::random, .rows = 30, .edges = 45, .max_weight = 9, .seed = 3},
  };
  for (const NetworkRecipe& recipe : recipes) {
    const Network network = generate_network(recipe);
    const double count = std::stod(choose_and_answer(network).answer.count.to_string());
    const double estimate = estimated_priced_routes(PreparedNetwork(network), kEstimateWalks);
    EXPECT_LE(std::max(estimate / count, count / estimate), kWithin)
        << recipe_name(recipe) << ": " << estimate << " for " << count;
  }
  Network cut_off = generate_network({.family = NetworkFamily::complete, .rows = 8, .max_weight = 9});
  for (auto& row : cut_off.weight) row[8] = 0;
  EXPECT_EQ(estimated_priced_routes(PreparedNetwork(cut_off), kEstimateWalks), 0);
}

}  // namespace

}  // namespace priced_routes
