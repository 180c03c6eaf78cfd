// MpiJob's collectives on the ranks of an MPI job (run under mpirun with
// three ranks, or any number), against what each rank can work out alone;
// with pieces of a few bytes, so that broadcasts, sums and exchanges go in
// many pieces and rounds, as those past INT_MAX bytes do. And the commands
// of the cluster build, as bytes and back.
#include <mpi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "cluster/command.h"
#include "cluster/mpi_job.h"

namespace priced_routes {

namespace {

// A byte every rank can name: from `from` to `to`, the i-th.
std::byte pattern(int from, int to, std::size_t i) {
  return static_cast<std::byte>((static_cast<std::size_t>(from * 31 + to * 7) + i) & 0xff);
}

TEST(MpiJob, CollectivesJoinEveryRanksShare) {
  for (const std::size_t piece : {kMpiPieceBytes, std::size_t{8}, std::size_t{13}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    MpiJob job(piece);
    const int rank = job.rank();
    const int ranks = job.ranks();
    const auto r = static_cast<std::uint64_t>(rank);
    const auto n = static_cast<std::uint64_t>(ranks);

    // Sums wrap modulo 2^64.
    std::vector<std::uint64_t> values = {r, std::numeric_limits<std::uint64_t>::max(), 1, r * r, 5};
    job.add_up(values);
    const std::vector<std::uint64_t> sums = {n * (n - 1) / 2, std::uint64_t{0} - n, n, (n - 1) * n * (2 * n - 1) / 6, 5 * n};
    EXPECT_EQ(values, sums);

    EXPECT_TRUE(job.any(rank == ranks - 1));
    EXPECT_FALSE(job.any(false));
    EXPECT_EQ(job.largest(r * 10 + 3), (n - 1) * 10 + 3);

    // Rank 0's bytes, whatever the others held.
    std::vector<std::byte> bytes(rank == 0 ? 100 : static_cast<std::size_t>(rank), std::byte{0x5a});
    if (rank == 0) {
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(0, 0, i);
    }
    job.broadcast(bytes);
    // No ASSERT between collectives: a rank that left the test would leave the others waiting.
    EXPECT_EQ(bytes.size(), 100u);
    for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], pattern(0, 0, i));

    // Outboxes of sizes that differ by pair, some empty.
    std::vector<std::vector<std::byte>> outboxes(static_cast<std::size_t>(ranks));
    for (int to = 0; to < ranks; ++to) {
      auto& box = outboxes[static_cast<std::size_t>(to)];
      box.resize(static_cast<std::size_t>((rank * 17 + to * 5) % 40));
      for (std::size_t i = 0; i < box.size(); ++i) box[i] = pattern(rank, to, i);
    }
    const std::vector<std::vector<std::byte>> inboxes = job.exchange(outboxes);
    EXPECT_EQ(inboxes.size(), static_cast<std::size_t>(ranks));
    for (int from = 0; from < std::min(ranks, static_cast<int>(inboxes.size())); ++from) {
      const auto& box = inboxes[static_cast<std::size_t>(from)];
      EXPECT_EQ(box.size(), static_cast<std::size_t>((from * 17 + rank * 5) % 40)) << "from " << from;
      for (std::size_t i = 0; i < box.size(); ++i) EXPECT_EQ(box[i], pattern(from, rank, i));
    }
  }
}

TEST(ClusterCommand, RoundTripsAsBytes) {
  Network network;
  network.n = kMaxNode;
  network.k = -7;
  network.weight[1][kMaxNode] = network.weight[kMaxNode][1] = 2'147'483'647;
  network.weight[3][4] = network.weight[4][3] = -1;
  const Command commands[] = {
      {.kind = Command::Kind::stop, .status = 3},
      {.kind = Command::Kind::run,
       .run = {.engine = Engine::node_sets, .threads = 12, .memory_budget = std::size_t{3} << 30, .seconds_left = 0.25},
       .network = network},
      {.kind = Command::Kind::run, .run = {.engine = Engine::node_sets}, .network = {}},
      {.kind = Command::Kind::run, .run = {.engine = Engine::threshold, .k = 2'147'483'647, .threads = 3}, .network = network},
  };
  for (const Command& command : commands) {
    const std::vector<std::byte> bytes = encode(command);
    EXPECT_EQ(decode(bytes), command);
    // Cut short or with bytes left over, or of no kind, they hold no command.
    EXPECT_THROW(decode(std::vector<std::byte>(bytes.begin(), bytes.end() - 1)), std::invalid_argument);
    std::vector<std::byte> longer = bytes;
    longer.push_back(std::byte{0});
    EXPECT_THROW(decode(longer), std::invalid_argument);
  }
  EXPECT_THROW(decode({std::byte{9}}), std::invalid_argument);
  EXPECT_THROW(decode({}), std::invalid_argument);
}

}  // namespace

}  // namespace priced_routes

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  MPI_Finalize();
  return failed;
}
