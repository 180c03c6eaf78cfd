/*
 * The collective steps of a job with a single rank, each leaving or returning the caller's own
 * data, and the split of items into contiguous shares by rank.
 */
#include "kit/job.h"

namespace priced_routes {
namespace {

class SoloJob final : public Job {
 public:
  int rank() const override { return 0; }
  int ranks() const override { return 1; }
  void add_up(std::span<std::uint64_t>) override {}
  bool any(bool flag) override { return flag; }
  std::uint64_t largest(std::uint64_t value) override { return value; }
  void broadcast(std::vector<std::byte>&) override {}
  std::vector<std::vector<std::byte>> exchange(const std::vector<std::vector<std::byte>>& outboxes) override {
    return outboxes;
  }
};

}  // namespace

Job& solo_job() {
  static SoloJob job;
  return job;
}

RankShare rank_share(std::uint64_t items, int rank, int ranks) {
  const auto parts = static_cast<std::uint64_t>(ranks);
  const auto index = static_cast<std::uint64_t>(rank);
  // `ranks` must not be zero, as it divides here.
  const std::uint64_t base = items / parts;
  const std::uint64_t extra = items % parts;
  // The first `extra` ranks take one item more: 10 items over 4 ranks give [0,3), [3,6), [6,8),
  // [8,10).
  const std::uint64_t begin = index * base + (index < extra ? index : extra);
  return {begin, begin + base + (index < extra ? 1 : 0)};
}

}  // namespace priced_routes
