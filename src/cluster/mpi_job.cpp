#include "cluster/mpi_job.h"

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace priced_routes {

namespace {

int int_count(std::size_t count) { return static_cast<int>(count); }

}  // namespace

MpiJob::MpiJob(std::size_t piece_bytes) : piece_bytes_(std::clamp<std::size_t>(piece_bytes, 8, INT_MAX)) {
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks_);
}

void MpiJob::add_up(std::span<std::uint64_t> values) {
  // Unsigned sums wrap, modulo 2^64.
  const std::size_t piece = piece_bytes_ / sizeof(std::uint64_t);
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
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
  return value;
}

void MpiJob::broadcast(std::vector<std::byte>& bytes) {
  std::uint64_t size = bytes.size();
  MPI_Bcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  if (rank_ != 0) bytes.resize(size);
  for (std::size_t first = 0; first < bytes.size(); first += piece_bytes_) {
    const std::size_t count = std::min(piece_bytes_, bytes.size() - first);
    MPI_Bcast(bytes.data() + first, int_count(count), MPI_BYTE, 0, MPI_COMM_WORLD);
  }
}

std::vector<std::vector<std::byte>> MpiJob::exchange(const std::vector<std::vector<std::byte>>& outboxes) {
  const auto ranks = static_cast<std::size_t>(ranks_);
  if (outboxes.size() != ranks) throw std::invalid_argument("one outbox a rank");
  std::vector<std::uint64_t> out_sizes(ranks);
  for (std::size_t r = 0; r < ranks; ++r) out_sizes[r] = outboxes[r].size();
  std::vector<std::uint64_t> in_sizes(ranks);
  MPI_Alltoall(out_sizes.data(), 1, MPI_UINT64_T, in_sizes.data(), 1, MPI_UINT64_T, MPI_COMM_WORLD);
  std::vector<std::vector<std::byte>> inboxes(ranks);
  for (std::size_t r = 0; r < ranks; ++r) inboxes[r].resize(in_sizes[r]);

  // Each round moves up to `piece` bytes of every outbox; the rounds are the
  // largest box's of any rank.
  const std::size_t piece = std::max<std::size_t>(piece_bytes_ / ranks, 1);
  const std::uint64_t most = std::max(*std::max_element(out_sizes.begin(), out_sizes.end()),
                                      *std::max_element(in_sizes.begin(), in_sizes.end()));
  const std::uint64_t rounds = largest((most + piece - 1) / piece);
  std::vector<int> send_counts(ranks), send_offsets(ranks), receive_counts(ranks), receive_offsets(ranks);
  std::vector<std::byte> sending, receiving;
  for (std::uint64_t round = 0; round < rounds; ++round) {
    const std::uint64_t start = round * piece;
    const auto part = [&](std::uint64_t size) { return size > start ? std::min<std::uint64_t>(size - start, piece) : 0; };
    int sent = 0;
    int received = 0;
    for (std::size_t r = 0; r < ranks; ++r) {
      send_offsets[r] = sent;
      send_counts[r] = static_cast<int>(part(out_sizes[r]));
      sent += send_counts[r];
      receive_offsets[r] = received;
      receive_counts[r] = static_cast<int>(part(in_sizes[r]));
      received += receive_counts[r];
    }
    sending.resize(static_cast<std::size_t>(sent));
    for (std::size_t r = 0; r < ranks; ++r) {
      if (send_counts[r] > 0) {
        std::memcpy(sending.data() + send_offsets[r], outboxes[r].data() + start, static_cast<std::size_t>(send_counts[r]));
      }
    }
    receiving.resize(static_cast<std::size_t>(received));
    MPI_Alltoallv(sending.data(), send_counts.data(), send_offsets.data(), MPI_BYTE, receiving.data(),
                  receive_counts.data(), receive_offsets.data(), MPI_BYTE, MPI_COMM_WORLD);
    for (std::size_t r = 0; r < ranks; ++r) {
      if (receive_counts[r] > 0) {
        std::memcpy(inboxes[r].data() + start, receiving.data() + receive_offsets[r],
                    static_cast<std::size_t>(receive_counts[r]));
      }
    }
  }
  return inboxes;
}

}  // namespace priced_routes
