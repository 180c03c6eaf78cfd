// The solo job, the shares of a range, and the threads that stand for ranks
// in the tests of engines that spread.
#include "kit/job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "thread_job.h"

namespace priced_routes {
namespace {

TEST(RankShare, CoversTheItemsInOrderWithSizesWithinOne) {
  for (const std::uint64_t items : {0ULL, 1ULL, 7ULL, 64ULL, 1000003ULL})
    for (const int ranks : {1, 2, 3, 7, 16}) {
      // Each share must begin where the one before it ended, from 0 up to items, so a gap, an
      // overlap or a lost tail all fail.
      std::uint64_t next = 0;
      for (int rank = 0; rank < ranks; ++rank) {
        const RankShare share = rank_share(items, rank, ranks);
        EXPECT_EQ(share.begin, next) << items << " items, rank " << rank << " of " << ranks;
        // Sizes may differ by one: 7 items over 3 ranks give shares of 2 or 3. With fewer items
        // than ranks the quotient is 0, so empty shares are allowed.
        EXPECT_LE(share.end - share.begin, items / static_cast<std::uint64_t>(ranks) + 1);
        EXPECT_GE(share.end - share.begin, items / static_cast<std::uint64_t>(ranks));
        next = share.end;
      }
      EXPECT_EQ(next, items);
    }
}

TEST(SoloJob, IsOneRankWhoseCollectivesKeepWhatItHas) {
  Job& job = solo_job();
  EXPECT_EQ(job.rank(), 0);
  EXPECT_EQ(job.ranks(), 1);
  std::vector<std::uint64_t> values{3, 4};
  // Sums in place; with a single rank the sum is what it already holds.
  job.add_up(values);
  EXPECT_EQ(values, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_TRUE(job.any(true));
  EXPECT_FALSE(job.any(false));
  EXPECT_EQ(job.largest(9), 9U);
  // One outbox per destination rank, so the only one here is addressed to the sender itself.
  const std::vector<std::vector<std::byte>> outboxes{{std::byte{1}}};
  EXPECT_EQ(job.exchange(outboxes), outboxes);
}

TEST(ThreadJob, CollectivesJoinEveryRank) {
  constexpr int kRanks = 3;
  testing::run_ranks(kRanks, [](Job& job) {
    const auto rank = static_cast<std::uint64_t>(job.rank());
    std::vector<std::uint64_t> values{rank, ~std::uint64_t{0}};
    job.add_up(values);
    EXPECT_EQ(values[0], 0U + 1U + 2U);
    EXPECT_EQ(values[1], ~std::uint64_t{0} - 2U);  // three times 2^64 - 1, wrapped
    // The ranks offer 0, 5 and 10, and each must get 10 back.
    EXPECT_EQ(job.largest(rank * 5), 10U);
    EXPECT_TRUE(job.any(rank == 2));
    EXPECT_FALSE(job.any(false));

    // Lengths differ by rank (1, 2 and 3 bytes), so the broadcast has to replace the size as well
    // as the contents with those of rank 0.
    std::vector<std::byte> bytes(rank + 1, std::byte{static_cast<unsigned char>(rank)});
    job.broadcast(bytes);
    EXPECT_EQ(bytes, std::vector<std::byte>(1, std::byte{0}));

    // Length tells the receiver and value tells both ends: rank 1 sends rank 2 three bytes of 12,
    // so a swapped sender or receiver shows.
    std::vector<std::vector<std::byte>> outboxes(kRanks);
    for (std::size_t to = 0; to < outboxes.size(); ++to)
      outboxes[to].assign(to + 1, std::byte{static_cast<unsigned char>(10 * rank + to)});
    const auto inboxes = job.exchange(outboxes);
    ASSERT_EQ(inboxes.size(), static_cast<std::size_t>(kRanks));
    for (std::size_t from = 0; from < inboxes.size(); ++from)
      EXPECT_EQ(inboxes[from], std::vector<std::byte>(rank + 1, std::byte{static_cast<unsigned char>(10 * from + rank)}));
  });
}

TEST(ThreadJob, AFailedRankEndsTheOthersCollectivesWithItsFailure) {
  std::atomic<int> reached{0};
  EXPECT_THROW(testing::run_ranks(3,
                                  [&](Job& job) {
                                    if (job.rank() == 1) throw std::logic_error("rank 1 failed");
                                    // Ranks 0 and 2 cannot complete this without rank 1, so it
                                    // must throw in them rather than wait forever or return;
                                    // otherwise the count below would rise.
                                    job.largest(1);
                                    ++reached;
                                  }),
               std::exception);
  EXPECT_EQ(reached.load(), 0);
}

}  // namespace
}  // namespace priced_routes
