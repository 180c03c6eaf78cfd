// Passes shared out between threads, through the engines that run them: the
// progress of a shared pass is told from the calling thread alone, as the
// display needs, and a failure inside a shared pass reaches the caller as
// the exception it was, with the threads left in order for the next answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "kit/progress.h"
#include "model/prepared_network.h"
#include "network_generator.h"
#include "walk/listing_engine.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

namespace {

struct SinkFailed : std::runtime_error {
  SinkFailed() : std::runtime_error("the sink failed") {}
};

// A sink that notes the threads it is told from and fails at its
// `fail_at`-th share (0: never).
class WatchingSink final : public ProgressSink {
 public:
  explicit WatchingSink(int fail_at = 0) : fail_at_(fail_at) {}

  void stage(std::string_view, double) override {}
  void advance(double) override {
    const std::lock_guard lock(mutex_);
    threads.insert(std::this_thread::get_id());
    if (++shares_ == fail_at_) throw SinkFailed();
  }
  void finish() override {}

  std::set<std::thread::id> threads;

 private:
  int fail_at_;
  int shares_ = 0;
  std::mutex mutex_;
};

// Shared from the first step, so that every pass is shared out.
constexpr ListingOptions kSharedListing{.threads = 4, .histogram_bits = 4, .kept_costs = 10, .serial_steps = 0};
constexpr ThresholdOptions kSharedThreshold{.threads = 4, .serial_steps = 0};

TEST(SharedPasses, TellTheirProgressFromTheCallingThreadAlone) {
  const PreparedNetwork prepared(
      generate_network({.family = NetworkFamily::complete, .rows = 10, .max_weight = 1000, .seed = 1}));
  constexpr std::int32_t kRank = 40000;
  WatchingSink listing_sink;
  ListingOptions listing = kSharedListing;
  listing.progress = &listing_sink;
  EXPECT_EQ(listing_answer(prepared, kRank, listing), listing_answer(prepared, kRank, kSharedListing));
  EXPECT_EQ(listing_sink.threads, std::set{std::this_thread::get_id()});

  WatchingSink threshold_sink;
  ThresholdOptions threshold = kSharedThreshold;
  threshold.progress = &threshold_sink;
  EXPECT_EQ(threshold_kth(prepared, kRank, threshold), threshold_kth(prepared, kRank, kSharedThreshold));
  EXPECT_EQ(threshold_sink.threads, std::set{std::this_thread::get_id()});
}

TEST(SharedPasses, PassAFailureOnToTheCaller) {
  const PreparedNetwork prepared(
      generate_network({.family = NetworkFamily::complete, .rows = 10, .max_weight = 1000, .seed = 2}));
  constexpr std::int32_t kRank = 40000;
  const std::optional<Answer> expected = listing_answer(prepared, kRank, kSharedListing);
  ASSERT_TRUE(expected);
  // The first share is told as the first pass begins, the second by the
  // reporter of the shared pass, while the walkers walk.
  for (const int fail_at : {2, 3, 5}) {
    WatchingSink failing(fail_at);
    ListingOptions listing = kSharedListing;
    listing.progress = &failing;
    EXPECT_THROW(listing_answer(prepared, kRank, listing), SinkFailed) << "failing at share " << fail_at;
    WatchingSink failing_threshold(fail_at);
    ThresholdOptions threshold = kSharedThreshold;
    threshold.progress = &failing_threshold;
    EXPECT_THROW(threshold_kth(prepared, kRank, threshold), SinkFailed) << "failing at share " << fail_at;
  }
  EXPECT_EQ(listing_answer(prepared, kRank, kSharedListing), expected);
}

}  // namespace

}  // namespace priced_routes
