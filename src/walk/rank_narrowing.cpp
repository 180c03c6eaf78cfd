/*
 * Finds the rank-th smallest cost by turns of histogram lookup and fresh pass: the bucket found
 * becomes the next window, and the rank is then counted within it. A pass that ends incomplete
 * yields no answer, since its tallies are only lower bounds.
 */
#include "walk/rank_narrowing.h"

#include <algorithm>
#include <utility>

namespace priced_routes {

std::optional<BucketAtRank> bucket_at_rank(const std::vector<std::uint64_t>& histogram, std::uint64_t rank) {
  for (std::size_t bucket = 0; bucket < histogram.size(); ++bucket) {
    if (histogram[bucket] >= rank) return BucketAtRank{bucket, rank};
    // Cannot wrap, as this bucket holds fewer than rank: {3, 0, 5} at rank 4 gives bucket 2, rank
    // 1.
    rank -= histogram[bucket];
  }
  return std::nullopt;
}

std::optional<Cost> narrow_to_rank(WalkSetup& setup, Pass pass, std::vector<std::uint64_t> histogram,
                                   std::uint64_t rank, int bits, std::uint64_t kept_costs) {
  // Invariant: the window holds at least `rank` costs, and the one sought
  // is the rank-th smallest of those.
  pass.cut_above = true;
  // A pass stopped early or cut lower could miss the rank's bucket.
  pass.stop_past = kNoLimit;
  pass.aim_cut_at = kNoLimit;
  for (;;) {
    const BucketAtRank found = *bucket_at_rank(histogram, rank);
    rank = found.rank;
    const std::uint64_t held = histogram[found.bucket];
    const Cost lo = pass.window.lo + (static_cast<Cost>(found.bucket) << pass.window.shift);
    // The last bucket may overhang the window: in 100..130 at shift 3, bucket 3 is 124..130.
    const Cost hi = std::min(pass.window.hi, lo + (Cost{1} << pass.window.shift) - 1);
    if (lo == hi) return lo;
    if (held <= kept_costs) {
      pass.tally = Tally::keep;
      pass.window = {lo, hi, 0};
      PassResult result = run_pass(setup, pass);
      if (result.end != PassEnd::complete) return std::nullopt;
      std::vector<Cost>& kept = result.tallies.kept;
      const auto nth = kept.begin() + static_cast<std::ptrdiff_t>(rank - 1);
      std::nth_element(kept.begin(), nth, kept.end());
      return *nth;
    }
    pass.tally = Tally::histogram;
    pass.window = split_window(lo, hi, bits);
    PassResult result = run_pass(setup, pass);
    if (result.end != PassEnd::complete) return std::nullopt;
    histogram = std::move(result.tallies.histogram);
  }
}

}  // namespace priced_routes
