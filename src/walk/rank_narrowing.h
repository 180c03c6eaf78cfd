// The narrowing of a window of cost to the rank-th cost in it, as both
// walking engines end: passes cut at ever narrower windows, each sorting the
// costs of the bucket that holds the rank into 2^bits finer buckets, until a
// bucket of width 1 is the answer or one of at most kept_costs costs is kept
// and selected from. Costs lie below 2^37, so with 2^16 buckets three
// passes always suffice (bucket widths 2^21, 2^5, 1).
//
// Memory: at most 2 * kept_costs costs while the kept ones are gathered.
// Tested through the walking engines (tests/walk/), under options that force
// chains of tiny histograms and kept costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/network.h"
#include "walk/pass_terms.h"
#include "walk/route_passes.h"

namespace priced_routes {

// The bucket of `histogram` that holds the rank-th cost, and the rank within it.
struct BucketAtRank {
  std::size_t bucket = 0;
  std::uint64_t rank = 0;
};
std::optional<BucketAtRank> bucket_at_rank(const std::vector<std::uint64_t>& histogram, std::uint64_t rank);

// The rank-th smallest cost inside pass.window, whose costs per bucket
// `histogram` holds (at least `rank` of them), by passes cut at ever
// narrower windows. None when the deadline passes.
std::optional<Cost> narrow_to_rank(WalkSetup& setup, Pass pass, std::vector<std::uint64_t> histogram,
                                   std::uint64_t rank, int bits, std::uint64_t kept_costs);

}  // namespace priced_routes
