// The walk's rates where the program runs. The choice's quick listing
// (listing_engine.h, quick_listing_answer) walks the very network asked on
// one thread for up to 2^16 steps: a timed sample of the walk's own inner
// loop, on this machine, under its present load. Listing's priced routes a
// second and the threshold walk's steps a second on one thread are read
// off it in place of the constants (kListingRates, kThresholdWalkRates),
// which were measured on the benchmark machine and stay the starting point
// where no sample is at hand or it is too short to trust.
//
// What the sample tells: its priced routes a second, the first pass's, are
// listing's rate for a whole answer (the later passes are cut, and cost
// about what the first pass's cold start does: within 0.6 to 1.6 times on
// grids of 6x5 and 6x6, a ladder of 2x20 and a complete network of 13 at
// the middle rank and 10^6); its steps a second are the threshold walk's
// (the same walker's steps, within 0.7 to 1.4 times on king grids of 4x10,
// grids of 6x6, ladders and complete networks of 13 at ranks 10^6 and 10^7).
// The spread over threads is not measured: thread_gain stays the constants'.
//
// Tested in tests/walk/walk_rates_test.cpp.
#pragma once

#include <cstdint>

namespace priced_routes {

// The rates listing_estimate (listing_engine.h) works from.
struct ListingRates {
  // Priced routes listed per second by one thread (a whole answer's passes
  // included), measured on the benchmark grids and random networks.
  double routes_per_second = 2.5e8;
  // The walk's steps per second on one thread, which the cut into prefixes
  // is counted in (as the threshold walk's).
  double steps_per_second = 2.5e7;
  // What each further thread adds, of one: threads share a walk nearly
  // evenly, up to kMaxThreads.
  double thread_gain = 1;
};
inline constexpr ListingRates kListingRates{};

// The rates and the sample threshold_estimate (threshold_walk.h) works from.
struct ThresholdWalkRates {
  // The walk's steps a second on one thread, as it walks below a threshold.
  // Measured with build-bench/bench/threshold-bench --threads 1 on king 4x10
  // and random 49 --edges 98 (weights to 2^31 - 1 and 1000) at k = 10^8 and
  // 10^7: 25 and 33 million steps a second.
  double steps_per_second = 2.5e7;
  // What each further thread adds, of one: whole runs of king 4x10 and 3x12
  // at k = 2^31 - 1 on 15 threads took 12 times their wall time in CPU time
  // (at a load of about 5).
  double thread_gain = 0.8;
  // The ranks of the serial samples the steps per rank are read from: one
  // at sample_rank (or k), and where measuring is worth it a far one, a
  // sample_share-th of k within [sample_rank, far_sample_rank]. A far
  // sample costs some milliseconds (50 to 150 thousand steps at rank
  // 65536), so it is taken only where the walk is long.
  std::int32_t sample_rank = 4096;
  std::int32_t far_sample_rank = 1 << 16;
  std::int32_t sample_share = 1024;
  double sample_seconds = 0.1;  // a sample not done by then: no estimate
  // The walk's steps grow slower than the rank: a sample at rank 65536
  // walks 0.8 to 2.3 steps per rank, a walk to rank 2^31 - 1 only 0.28 to
  // 0.7, which this power of the ratio of ranks fits within 0.7 to 1.5 times
  // (king grids of 4x10, 3x12 and 7x7, grids of 7x7, random networks of 49
  // nodes and 98 edges, complete networks of 26 and 49). From rank 4096 the
  // same power is 0.9 to 2.6 times high: the walk's first descents weigh
  // more in a small sample.
  double rank_growth = 0.9;
};
inline constexpr ThresholdWalkRates kThresholdWalkRates{};

// What one thread's first pass of the walk did: its steps, the priced
// routes it met in them, and the seconds they took (the walk's bounds, made
// before, apart).
struct WalkSample {
  std::uint64_t steps = 0;
  std::uint64_t priced_routes = 0;
  double seconds = 0;
};

// A sample of fewer steps, or shorter, is not trusted: it says more of the
// clock and of the walk's start than of its loop.
inline constexpr std::uint64_t kFewestSampleSteps = 4096;
inline constexpr double kShortestSampleSeconds = 1e-4;

struct WalkRates {
  ListingRates listing = kListingRates;
  ThresholdWalkRates threshold = kThresholdWalkRates;
  bool measured = false;  // false: the constants
};

// The rates `sample` measured, or the constants where it is too short.
WalkRates walk_rates(const WalkSample& sample);

}  // namespace priced_routes
