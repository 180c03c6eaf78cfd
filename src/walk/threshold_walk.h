// The threshold walk: the k-th smallest priced cost in time that grows with
// k, not with the number of routes.
//
// A pass at threshold T walks only the route prefixes whose cheapest
// completion lies at or below T (their weight plus the shortest distance on
// to n, halving an edge still to come or the largest saving already behind,
// from one backward Dijkstra over node x halved-or-not: completion_bounds.h). Per
// thread it counts the costs below its window and sorts those inside into
// buckets; it stops once it has met more than early_stop_factor * k costs
// at or below T, so no pass walks far past the answer; when shared, it
// stops already once it has met k if the prefixes it walked whole (a fair
// sample, route_passes.h) project more costs than that stop: a pass far above
// the answer then costs about k, not factor * k.
//
// The search keeps low, a threshold with fewer than k costs at or below it
// (their number exact), and high, one with at least k (a lower bound);
// every pass tries a T between them, aiming at about k * (1 + (factor - 1) / 4)
// costs, well short of the stop:
//   - T grows from the cheapest priced cost c0 by doubling its distance
//     above c0 (c0, c0 + 1, c0 + 2, c0 + 4, ...), or less: once a pass
//     below k has counted a few hundred costs, the count is taken to grow as
//     a power of the distance, its exponent read off that pass's buckets,
//     and T is where it would reach the aim (from a count more than 64
//     times below the aim, a sixteenth of it first: from that far a pass
//     landed between a tenth of k and k, about as long as the answer's own
//     for nothing), at most 1.5 times as far, or,
//     on networks of mean degree 5 or more, less: halfway to where an
//     exponential of T read off the same buckets reaches it. On grids the
//     exponent grows with the distance, so the power falls short more
//     often than it overshoots, and falling short costs a pass of fewer
//     than k costs; on denser networks the count grows more nearly
//     exponentially (some 6 times per 50 on complete 49 at weights to
//     1000), where the power alone overshot into a stopped pass of twice k;
//   - a pass that stops has walked some of the prefixes (shuffled, so a
//     fair sample): its buckets give high (the first bucket where the exact
//     count below the window plus the sample's reach k), and, scaled by the
//     costs of the prefixes it walked whole over their share (pass_terms.h),
//     an estimate of the threshold that holds the aim, the next T
//     (never above high, nor above the power law's, nor, right after the
//     stop, more than halfway from low to high). A pass that completes
//     below k since then recalibrates the scale on the costs it counted;
//   - a shared pass walks a sample of its prefixes first (a sixteenth), and
//     where the sample, scaled by the exact count below the window, projects
//     more than cut_aim_factor * k costs below T, lowers its cut to where it
//     projects that many, and counts as a pass at the lowered T: a T set too
//     high then walks about what was aimed at, not what it holds (complete
//     26 and 49 at k = 2^31 - 1 walked a quarter fewer steps). A pass so
//     lowered that ends below k leaves the later ones unlowered;
//   - a pass that completes with at least k costs has its window (low, T]
//     in buckets, and is narrowed by rank_narrowing.h as listing is.
// Ties: when high = low + 1 the answer is high, settled by count(<= low)
// exactly (fewer than k) and count(<= high) only until it reaches k (a pass
// over one value stops at k).
//
// Work: the passes below k walk fewer than k costs each, a stopped pass
// about factor * k, and the last two (the bracket and its narrowing) about
// k to factor * k; a pass walks about 0.2 to 0.7 prefixes per cost it
// counts, plus the dead prefixes (whose bound passes but no route does).
// A step cuts the ways on above T before it floods for the live ones.
// No count is needed: with fewer than k priced routes T reaches the heaviest
// route and the walk of every route says there is no k-th.
//
// Parallel and serial as the listing engine: each pass is tried alone for
// serial_steps, then shared by prefixes cut under T; the answer does not
// depend on the threads. Memory: per thread one histogram (at most 2^16
// counts), the prefixes (200 KB), and at most 2 * kept_costs costs while
// they are gathered: below 40 MB with the defaults and 32 threads.
//
// Tested in tests/walk/threshold_walk_test.cpp and by the shared engine suite
// (the "threshold" row: a counter's count, this engine's k-th).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/job.h"
#include "kit/progress.h"
#include "model/answer.h"
#include "model/network.h"
#include "model/prepared_network.h"
#include "walk/walk_rates.h"

namespace priced_routes {

// One pass of the walk, for tuning: its window, what it tallied ('c'ount,
// 'h'istogram, 'k'ept), whether it stopped, its steps, the costs it met
// below or inside the window, the pieces of prefixes its walkers handed
// each other and its wall seconds.
struct ThresholdPassRecord {
  Cost lo = 0;
  Cost hi = 0;
  char tally = 'c';
  bool stopped = false;
  std::uint64_t steps = 0;
  std::uint64_t met = 0;
  std::uint64_t pieces = 0;
  double seconds = 0;
};

struct ThresholdStats {
  int passes = 0;
  int stopped_passes = 0;
  int lowered_cuts = 0;  // complete passes whose sample lowered their cut
  std::uint64_t steps = 0;  // prefixes walked over all passes
  std::vector<ThresholdPassRecord> log;  // each pass's window, tally, end, steps, costs met and seconds
};

struct ThresholdOptions {
  unsigned threads = 0;                   // 0: usable_cpus(); at most kMaxThreads
  double early_stop_factor = 2;           // a pass stops past this many times k costs at or below T; at least 1
  // A shared pass also stops once it has met k costs at or below T if the
  // prefixes it walked whole project more than this times its stop; 0: never.
  double projected_stop_factor = 1;
  // A shared pass lowers its cut, once a sample of its prefixes is walked,
  // to where the sample projects this times k costs (route_passes.h); 0:
  // never. Measured at 3e8 on new seeds of complete 26 and 49, random 49
  // (98 edges), king 4x10 and grid 7x7: 4% to 22% fewer steps at 1.1; at
  // 1.05 a pass on random 49 fell short of k and took 1.6 times the steps.
  double cut_aim_factor = 1.1;
  int histogram_bits = 16;                // a pass sorts costs into at most 2^bits buckets; 1..16
  std::uint64_t kept_costs = 1u << 20;    // a window of at most this many costs is listed, not split
  std::uint64_t serial_steps = 1u << 16;  // steps the calling thread tries a pass alone before sharing it
  std::optional<std::uint64_t> known_count{};  // the priced routes, when known: a k past it is answered at once
  ProgressSink* progress = nullptr;       // told the share done (a lower bound); may be null
  const Deadline* deadline = nullptr;     // looked at every few thousand steps; past it the walk declines
  ThresholdStats* stats = nullptr;        // filled in when not null
  // The ranks that share the walk, each on its threads (route_passes.h);
  // null: this process alone. Every rank gives the same options but for
  // progress, deadline and stats, and gets the same answer.
  Job* job = nullptr;
};

// The k-th smallest priced cost, or none when the deadline passed first.
std::optional<RankedCost> threshold_kth(const PreparedNetwork& network, std::int32_t k,
                                        const ThresholdOptions& options = {});

// The time of threshold_kth on `threads` threads, from k times the steps per
// rank of a serial sample at rank min(k, sample_rank), or where k is large
// and measuring is worth it (worth_measuring), of a second one nearer k, up
// to far_sample_rank (milliseconds; infinite seconds past sample_seconds),
// at `rates` (where worth measuring, weighed with the sample's own), and
// the bytes it holds. On more than one thread a walk of more steps than one tries alone
// also pays for the try that proves a pass too long (serial_steps) and two
// cuts into prefixes (kCutSteps each: runs at ranks 10^6 and 10^7 cut once
// or twice), on one thread. Not sure: the steps per rank grow or shrink with k.
Estimate threshold_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                            const ThresholdWalkRates& rates = kThresholdWalkRates);

}  // namespace priced_routes
