// The walking engines spread over ranks (threads standing for them,
// tests/support/thread_job.h): every rank gets the answer this process
// alone gets, under options that force the rare paths of a shared pass
// (sharing from the first step, passes stopped at k or once k is met, kept
// costs gathered from every rank, cuts lowered by samples added up over the
// ranks, fewer prefixes than ranks), and a
// deadline passed on one rank alone ends the walk on every rank.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network_generator.h"
#include "thread_job.h"
#include "walk/listing_engine.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

namespace {

struct SpreadCase {
  std::string name;
  ThresholdOptions options;
};

const std::vector<SpreadCase> kSpreadCases = {
    {"shared from the first step, stopped at k", {.threads = 2, .early_stop_factor = 1, .serial_steps = 0}},
    {"stopped once k is met", {.threads = 3, .early_stop_factor = 3, .projected_stop_factor = 1e-6, .serial_steps = 0}},
    {"eight buckets, five kept", {.threads = 2, .histogram_bits = 3, .kept_costs = 5, .serial_steps = 50}},
    {"many kept, after a serial try", {.threads = 1, .kept_costs = 1u << 20, .serial_steps = 1000}},
    {"cuts lowered below k by the samples", {.threads = 2, .cut_aim_factor = 0.3, .serial_steps = 0}},
};

// Each rank's k-th cost, every rank given `options` and the job; rank 0's
// cuts lowered added to `lowered_cuts`.
std::vector<std::optional<RankedCost>> ranked_on_ranks(const Network& network, int ranks, std::int32_t k,
                                                       ThresholdOptions options, int& lowered_cuts) {
  std::vector<std::optional<RankedCost>> answers(static_cast<std::size_t>(ranks));
  testing::run_ranks(ranks, [&](Job& job) {
    const PreparedNetwork prepared(network);
    ThresholdOptions mine = options;
    ThresholdStats stats;
    mine.job = &job;
    mine.stats = &stats;
    answers[static_cast<std::size_t>(job.rank())] = threshold_kth(prepared, k, mine);
    if (job.rank() == 0) lowered_cuts += stats.lowered_cuts;
  });
  return answers;
}

std::vector<std::optional<Answer>> listed_on_ranks(const Network& network, int ranks, std::int32_t k,
                                                   ListingOptions options) {
  std::vector<std::optional<Answer>> answers(static_cast<std::size_t>(ranks));
  testing::run_ranks(ranks, [&](Job& job) {
    const PreparedNetwork prepared(network);
    ListingOptions mine = options;
    mine.job = &job;
    answers[static_cast<std::size_t>(job.rank())] = listing_answer(prepared, k, mine);
  });
  return answers;
}

TEST(WalksOverRanks, AnswerAsAloneOnEveryRank) {
  const std::vector<NetworkRecipe> recipes = {
      // About 110 thousand priced routes, costs spread over 2^34 values.
      {.family = NetworkFamily::complete, .rows = 9, .max_weight = 2147483647, .seed = 21},
      {.family = NetworkFamily::grid, .rows = 2, .columns = 15, .max_weight = 1000, .seed = 22},
      {.family = NetworkFamily::random, .rows = 25, .edges = 45, .max_weight = 1000, .seed = 23},
      // Fewer prefixes than ranks: one route.
      {.family = NetworkFamily::grid, .rows = 1, .columns = 9, .max_weight = 1000, .seed = 24},
  };
  int lowered_cuts = 0;
  for (const NetworkRecipe& recipe : recipes) {
    const Network network = generate_network(recipe);
    const PreparedNetwork prepared(network);
    const auto count = static_cast<std::int32_t>(listing_answer(prepared, 0, {.threads = 1})->count.low_word());
    for (const std::int32_t k : {1, 1000, count / 2, count, count + 1}) {
      const Answer alone = *listing_answer(prepared, k, {.threads = 1});
      for (const int ranks : {2, 3}) {
        for (const SpreadCase& row : kSpreadCases) {
          for (const std::optional<RankedCost>& answer : ranked_on_ranks(network, ranks, k, row.options, lowered_cuts)) {
            ASSERT_EQ(answer, RankedCost{alone.kth})
                << recipe_name(recipe) << ", rank " << k << ", " << ranks << " ranks, " << row.name;
          }
        }
        const ListingOptions listing{.threads = 2, .kept_costs = 5, .serial_steps = 0};
        for (const std::optional<Answer>& answer : listed_on_ranks(network, ranks, k, listing)) {
          ASSERT_EQ(answer, alone) << recipe_name(recipe) << ", rank " << k << ", " << ranks << " ranks, listing";
        }
      }
    }
  }
  EXPECT_GT(lowered_cuts, 0) << "no sample lowered a cut on every rank alike";
}

TEST(WalksOverRanks, ADeadlinePassedOnOneRankEndsEveryRank) {
  const Network network =
      generate_network({.family = NetworkFamily::complete, .rows = 12, .max_weight = 1000, .seed = 25});
  const Deadline passed_already = Deadline::after(0);
  for (const std::uint64_t serial_steps : {std::uint64_t{0}, std::uint64_t{1} << 16}) {
    std::vector<int> declined(3);  // not bools: ranks write their own elements at once
    testing::run_ranks(3, [&](Job& job) {
      const PreparedNetwork prepared(network);
      const Deadline* deadline = job.rank() == 1 ? &passed_already : nullptr;
      const bool ranked = threshold_kth(prepared, 1000000,
                                        {.threads = 2, .serial_steps = serial_steps, .deadline = deadline, .job = &job})
                              .has_value();
      const bool listed =
          listing_answer(prepared, 1000000, {.threads = 2, .serial_steps = serial_steps, .deadline = deadline, .job = &job})
              .has_value();
      declined[static_cast<std::size_t>(job.rank())] = !ranked && !listed ? 1 : 0;
    });
    EXPECT_EQ(declined, std::vector<int>(3, 1)) << "serial steps " << serial_steps;
  }
}

}  // namespace

}  // namespace priced_routes
