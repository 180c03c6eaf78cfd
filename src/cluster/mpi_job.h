// MpiJob: the Job (kit/job.h) of every process of an MPI job, on
// MPI_COMM_WORLD, by its collectives: add_up, any and largest are
// MPI_Allreduce, broadcast is MPI_Bcast of the size and then the bytes, and
// exchange is MPI_Alltoall of the sizes and then one MPI_Isend and
// MPI_Irecv a pair of ranks, straight from each outbox into the inbox
// that receives it (no staging copy of either: a step of the frontier
// counter moves hundreds of megabytes, and copying them through one buffer
// each way took three times as long as the transfer).
//
// MPI counts are ints: a message past INT_MAX elements goes in pieces.
// Broadcasts, sums and the messages of an exchange go in pieces of at most
// `piece_bytes` (those of one pair of ranks arrive in the order sent).
// Tests give a piece of a few bytes to go through the pieces.
//
// MPI must be initialised (MPI_THREAD_FUNNELED at least) before one is made,
// and its calls come from the thread that initialised it: engines make
// collective calls from the caller's thread only. A collective that fails
// does not return: MPI's default error handler on MPI_COMM_WORLD ends the
// job. Tested under mpirun in tests/cluster/mpi_job_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kit/job.h"

namespace priced_routes {

inline constexpr std::size_t kMpiPieceBytes = std::size_t{1} << 30;

class MpiJob final : public Job {
 public:
  explicit MpiJob(std::size_t piece_bytes = kMpiPieceBytes);

  int rank() const override { return rank_; }
  int ranks() const override { return ranks_; }
  void add_up(std::span<std::uint64_t> values) override;
  bool any(bool flag) override;
  std::uint64_t largest(std::uint64_t value) override;
  void broadcast(std::vector<std::byte>& bytes) override;
  std::vector<std::vector<std::byte>> exchange(const std::vector<std::vector<std::byte>>& outboxes) override;

 private:
  std::size_t piece_bytes_;
  int rank_ = 0;
  int ranks_ = 1;
};

}  // namespace priced_routes
