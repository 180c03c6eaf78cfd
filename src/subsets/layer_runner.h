// Layer runner: how the passes of the subset engine share a layer of sets
// between threads. A layer is cut into blocks of consecutive colex ranks
// (subset_layers.h), a power of two of sets each, and the blocks are the
// items of one ThreadTeam::share (kit/thread_team.h): each taken by the next
// thread free, so each thread writes only the states of the blocks it took.
// A layer takes one thread per `steps_per_thread` of its steps, weighed as
// the pass says, so that small layers run on the calling thread alone. The
// deadline is looked at before every block; once it has passed, or a block
// declines, the blocks not begun are skipped. A block that throws (no
// memory, say) skips the rest too, and share() throws it on the caller.
//
// Tested through the engine, on one thread and on several with a thread
// for every step (tests/subsets/subset_engine_test.cpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "kit/deadline.h"
#include "kit/thread_team.h"
#include "subsets/subset_layers.h"

namespace priced_routes {

// A layer is shared out by blocks of sets, a power of two of them so that the
// block of a rank is a shift: at most this many (2^6), so that taking one and
// looking at the deadline cost nothing beside its steps, and fewer where a
// layer's sets are few, so that each thread gets several blocks to even out
// their work.
inline constexpr int kMostBlockShift = 6;
inline constexpr std::uint64_t kBlocksPerThread = 8;

// How one layer is shared: its threads, and blocks of 2^shift sets.
struct LayerShare {
  unsigned threads = 1;
  int shift = kMostBlockShift;
  std::uint64_t blocks = 0;

  std::uint64_t first_of(std::uint64_t block) const { return block << shift; }
};

// Shares each layer of a pass between the threads of a team by blocks of
// sets, and stops them all once the deadline has passed or a block declines.
class LayerRunner {
 public:
  LayerRunner(ThreadTeam& team, std::uint64_t steps_per_thread, const Deadline* deadline)
      : team_(team), steps_per_thread_(std::max<std::uint64_t>(steps_per_thread, 1)), deadline_(deadline) {}

  // The share of the layer of t-sets whose steps each weigh `step_weight`
  // counting steps: a thread per steps_per_thread of their weight, at most
  // the team's and one per block.
  LayerShare share(int m, int t, double step_weight) const {
    const std::uint64_t sets = binomial(m, t);
    const double steps = static_cast<double>(layer_states(m, t)) * t * step_weight;
    LayerShare share;
    share.threads = static_cast<unsigned>(
        std::clamp(steps / static_cast<double>(steps_per_thread_), 1.0, static_cast<double>(team_.size())));
    if (share.threads > 1) {
      while (share.shift > 0 && (sets >> share.shift) < kBlocksPerThread * share.threads) --share.shift;
    }
    share.blocks = ((sets - 1) >> share.shift) + 1;
    share.threads = static_cast<unsigned>(std::min<std::uint64_t>(share.threads, share.blocks));
    return share;
  }

  // Calls visit(thread, block, first, end) for every block of the t-sets of
  // ranks first..end-1, on share.threads threads, thread 0 the caller's;
  // false when the deadline passed or a visit returned false.
  template <class Visit>
  bool run(int m, int t, const LayerShare& share, Visit&& visit) {
    const std::uint64_t sets = binomial(m, t);
    std::atomic<bool> stopped{false};
    team_.share(share.threads, static_cast<std::size_t>(share.blocks), [&](unsigned thread, std::size_t item) {
      if (stopped.load(std::memory_order_relaxed)) return;
      const auto block = static_cast<std::uint64_t>(item);
      try {
        if (passed(deadline_) || !visit(thread, block, share.first_of(block), std::min(share.first_of(block + 1), sets))) {
          stopped.store(true, std::memory_order_relaxed);
        }
      } catch (...) {
        stopped.store(true, std::memory_order_relaxed);
        throw;
      }
    });
    return !stopped.load();
  }

  // The same, shared as counting steps are.
  template <class Visit>
  bool run(int m, int t, Visit&& visit) {
    return run(m, t, share(m, t, 1), std::forward<Visit>(visit));
  }

  unsigned most_threads() const { return team_.size(); }

 private:
  ThreadTeam& team_;
  const std::uint64_t steps_per_thread_;
  const Deadline* deadline_;
};

}  // namespace priced_routes
