// The ranks that share one piece of work: this process alone (solo_job()),
// or every process of a job of the cluster build, or, in the tests, threads
// standing for ranks (tests/support/thread_job.h).
//
// An engine that spreads takes a Job and splits its work by rank(): each
// rank does its share, and the collective calls below join the shares. Every
// rank must make the same collective calls in the same order, with the same
// sizes where a size is asked for; the engines keep this by deciding only
// from what every rank knows alike (the network, the options, the results of
// collective calls), never from a rank's own clock or memory alone. A rank
// that must stop (its budget, its deadline) says so through any(), so that
// every rank stops at the same call.
//
// A collective call that cannot complete (a rank died) does not return: the
// cluster build ends the whole job with one line naming the rank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace priced_routes {

class Job {
 public:
  virtual ~Job() = default;

  virtual int rank() const = 0;   // 0 .. ranks() - 1; rank 0 reads the input and prints
  virtual int ranks() const = 0;  // at least 1

  // Every rank's `values` added element by element, modulo 2^64; each rank
  // gets the sums in place. All ranks pass spans of one length. (Residues
  // modulo a prime below 2^32 can be added so and reduced after, for fewer
  // than 2^32 ranks.)
  virtual void add_up(std::span<std::uint64_t> values) = 0;

  // True on every rank when `flag` is true on any.
  virtual bool any(bool flag) = 0;

  // The largest of every rank's `value`, on every rank.
  virtual std::uint64_t largest(std::uint64_t value) = 0;

  // Rank 0's `bytes` on every rank (others' are replaced; any size).
  virtual void broadcast(std::vector<std::byte>& bytes) = 0;

  // All to all: outboxes[r] (one per rank, any sizes) goes to rank r; the
  // result holds, by rank, what each rank sent to this one.
  virtual std::vector<std::vector<std::byte>> exchange(const std::vector<std::vector<std::byte>>& outboxes) = 0;
};

// This process alone: rank 0 of 1, every collective call the identity.
Job& solo_job();

// The part [begin, end) of `items` that `rank` of `ranks` takes: contiguous,
// in rank order, sizes differing by at most one.
struct RankShare {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
RankShare rank_share(std::uint64_t items, int rank, int ranks);

}  // namespace priced_routes
