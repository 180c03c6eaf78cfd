// The layer runner hands every set of a layer to exactly one visit, in
// blocks that start where their number says, on the threads its share names;
// it stops at a passed deadline or a visit that declines, and what a visit
// throws on any thread reaches the caller, the team staying fit for the next
// layer.
#include "subsets/layer_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace priced_routes {

namespace {

TEST(LayerRunner, VisitsEverySetOnceOnTheThreadsOfItsShare) {
  struct Case {
    int m;
    int t;
    unsigned team;
    std::uint64_t steps_per_thread;
  };
  // One thread, a thread for every step (shares of many threads, blocks cut
  // small for sets few), and a layer smaller than a block.
  const std::vector<Case> cases = {{12, 6, 1, 1}, {12, 6, 4, 1}, {16, 8, 8, 1}, {20, 3, 3, 1}, {5, 2, 4, 1}, {14, 7, 4, 1u << 30}};
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.m) + " choose " + std::to_string(row.t) + " on " + std::to_string(row.team));
    ThreadTeam team(row.team);
    LayerRunner runner(team, row.steps_per_thread, nullptr);
    const LayerShare share = runner.share(row.m, row.t, 1);
    const std::uint64_t sets = binomial(row.m, row.t);
    ASSERT_GE(share.threads, 1u);
    ASSERT_LE(share.threads, row.team);
    ASSERT_EQ(share.blocks, (sets + (std::uint64_t{1} << share.shift) - 1) >> share.shift);
    std::vector<std::atomic<int>> visits(sets);
    std::atomic<bool> misplaced = false;
    const bool finished = runner.run(row.m, row.t, share, [&](unsigned thread, std::uint64_t block, std::uint64_t first, std::uint64_t end) {
      if (thread >= share.threads || first != share.first_of(block) || first >= end || end > sets) misplaced = true;
      for (std::uint64_t rank = first; rank < end; ++rank) visits[rank].fetch_add(1);
      return true;
    });
    EXPECT_TRUE(finished);
    EXPECT_FALSE(misplaced.load());
    for (std::uint64_t rank = 0; rank < sets; ++rank) EXPECT_EQ(visits[rank].load(), 1) << "rank " << rank;
  }
}

TEST(LayerRunner, StopsAtAPassedDeadlineOrAVisitThatDeclines) {
  ThreadTeam team(1);
  const Deadline passed_already = Deadline::after(0);
  LayerRunner late(team, 1, &passed_already);
  int late_visits = 0;
  EXPECT_FALSE(late.run(12, 6, [&](unsigned, std::uint64_t, std::uint64_t, std::uint64_t) { return ++late_visits, true; }));
  EXPECT_EQ(late_visits, 0);

  LayerRunner runner(team, 1, nullptr);
  std::vector<std::uint64_t> blocks;
  EXPECT_FALSE(runner.run(12, 6, [&](unsigned, std::uint64_t block, std::uint64_t, std::uint64_t) {
    blocks.push_back(block);
    return block < 3;
  }));
  EXPECT_EQ(blocks, (std::vector<std::uint64_t>{0, 1, 2, 3}));  // one thread takes the blocks in order
}

struct Refusal : std::runtime_error {
  explicit Refusal(unsigned on) : std::runtime_error("refused"), thread(on) {}
  unsigned thread;
};

TEST(LayerRunner, AVisitThatThrowsOnAnyThreadThrowsOnTheCaller) {
  ThreadTeam team(4);
  LayerRunner runner(team, 1, nullptr);
  const LayerShare share = runner.share(16, 8, 1);
  ASSERT_GT(share.threads, 1u);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The first block a helper takes throws; the caller's blocks wait a little
    // so that helpers join, and should none have, the last block throws.
    std::atomic<bool> thrown = false;
    try {
      runner.run(16, 8, share, [&](unsigned thread, std::uint64_t block, std::uint64_t, std::uint64_t) {
        if ((thread != 0 || block + 1 == share.blocks) && !thrown.exchange(true)) throw Refusal(thread);
        if (thread == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const Refusal& refusal) {
      EXPECT_LT(refusal.thread, share.threads);
    }
    // The team runs the next layer whole.
    std::atomic<std::uint64_t> sets = 0;
    EXPECT_TRUE(runner.run(16, 8, share, [&](unsigned, std::uint64_t, std::uint64_t first, std::uint64_t end) {
      sets.fetch_add(end - first);
      return true;
    }));
    EXPECT_EQ(sets.load(), binomial(16, 8));
  }
}

}  // namespace

}  // namespace priced_routes
