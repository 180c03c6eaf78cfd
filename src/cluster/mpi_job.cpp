/*
 * Carries out a job's collective operations with MPI over all ranks of MPI_COMM_WORLD. Sums,
 * broadcasts and exchanges are cut into pieces of at most piece_bytes_, because MPI takes its
 * counts as int. Every rank must make the same calls in the same order and with the same piece
 * size, since the number of MPI calls or messages follows from it. A call that receives data of
 * unknown length first shares the sizes.
 */
#include "cluster/mpi_job.h"

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace priced_routes {

namespace {

// The cast loses nothing for counts up to piece_bytes_, which the constructor holds to INT_MAX.
int int_count(std::size_t count) { return static_cast<int>(count); }

}  // namespace

// The lower bound of 8 leaves room for one 64-bit value: a smaller piece would make add_up's step
// 0 and its loop endless. MPI must be initialized before this runs.
MpiJob::MpiJob(std::size_t piece_bytes) : piece_bytes_(std::clamp<std::size_t>(piece_bytes, 8, INT_MAX)) {
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks_);
}

void MpiJob::add_up(std::span<std::uint64_t> values) {
  // Unsigned sums wrap, modulo 2^64.
  const std::size_t piece = piece_bytes_ / sizeof(std::uint64_t);
  // Each rank must pass the same number of values. With pieces of 16 bytes, 5 values go as 2, 2
  // and 1; an empty span makes no call.
  for (std::size_t first = 0; first < values.size(); first += piece) {
    const std::size_t count = std::min(piece, values.size() - first);
    MPI_Allreduce(MPI_IN_PLACE, values.data() + first, int_count(count), MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD);
  }
}

bool MpiJob::any(bool flag) {
  int value = flag ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
  return value != 0;
}

std::uint64_t MpiJob::largest(std::uint64_t value) {
  // `value` is this call's own copy, so it can serve as both input and result.
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
  return value;
}

void MpiJob::broadcast(std::vector<std::byte>& bytes) {
  std::uint64_t size = bytes.size();
  MPI_Bcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  // The other ranks lose whatever they held and take rank 0's size, so all of them go through the
  // loop below equally often. A size of 0 ends after the first broadcast.
  if (rank_ != 0) bytes.resize(size);
  for (std::size_t first = 0; first < bytes.size(); first += piece_bytes_) {
    const std::size_t count = std::min(piece_bytes_, bytes.size() - first);
    MPI_Bcast(bytes.data() + first, int_count(count), MPI_BYTE, 0, MPI_COMM_WORLD);
  }
}

std::vector<std::vector<std::byte>> MpiJob::exchange(const std::vector<std::vector<std::byte>>& outboxes) {
  const auto ranks = static_cast<std::size_t>(ranks_);
  const auto self = static_cast<std::size_t>(rank_);
  if (outboxes.size() != ranks) throw std::invalid_argument("one outbox a rank");
  std::vector<std::uint64_t> out_sizes(ranks);
  for (std::size_t r = 0; r < ranks; ++r) out_sizes[r] = outboxes[r].size();
  std::vector<std::uint64_t> in_sizes(ranks);
  // After this, in_sizes[r] is what rank r holds for this rank, so receivers can size their
  // inboxes and cut them into the same pieces as the sender.
  MPI_Alltoall(out_sizes.data(), 1, MPI_UINT64_T, in_sizes.data(), 1, MPI_UINT64_T, MPI_COMM_WORLD);
  std::vector<std::vector<std::byte>> inboxes(ranks);
  // A rank's own box is copied without a message; both loops below start at step 1 and so skip it.
  inboxes[self] = outboxes[self];

  // Every other rank's box straight into its inbox, and every outbox
  // straight from where it lies, in messages of at most piece_bytes_ (those
  // of one pair arrive in the order sent); the ranks taken from the next
  // one on, so that not every rank sends to rank 0 first.
  std::vector<MPI_Request> requests;
  const auto post = [&](std::size_t size, auto&& message) {
    for (std::size_t first = 0; first < size; first += piece_bytes_) {
      // The vector may move its requests as it grows. That is fine because a request is a handle,
      // and the reference passed on is used only during the call.
      requests.emplace_back();
      message(first, std::min(piece_bytes_, size - first), requests.back());
    }
  };
  for (std::size_t step = 1; step < ranks; ++step) {
    const std::size_t from = (self + ranks - step) % ranks;
    // Sized once, before its receives are posted: MPI writes into this memory until the wait, so
    // it must not be resized again.
    inboxes[from].resize(in_sizes[from]);
    post(in_sizes[from], [&](std::size_t first, std::size_t count, MPI_Request& request) {
      MPI_Irecv(inboxes[from].data() + first, int_count(count), MPI_BYTE, static_cast<int>(from), 0, MPI_COMM_WORLD,
                &request);
    });
  }
  // With 4 ranks, rank 1 receives from 0, 3, 2 and sends to 2, 3, 0. A box of 10 bytes in pieces
  // of 8 goes as 8 and 2 on both sides.
  for (std::size_t step = 1; step < ranks; ++step) {
    const std::size_t to = (self + step) % ranks;
    post(out_sizes[to], [&](std::size_t first, std::size_t count, MPI_Request& request) {
      MPI_Isend(outboxes[to].data() + first, int_count(count), MPI_BYTE,
                static_cast<int>(to), 0, MPI_COMM_WORLD, &request);
    });
  }
  // Until this returns, neither the outboxes nor the inboxes may be changed or freed. With one
  // rank there are no requests and nothing to wait for.
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
  return inboxes;
}

}  // namespace priced_routes
