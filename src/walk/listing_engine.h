// The listing engine: walks every simple route from node 1 to n once and
// ranks the priced costs it meets without storing them all. The walk is
// route_walker.h's, its passes route_passes.h's and the narrowing of
// windows rank_narrowing.h's, all shared with the threshold walk.
//
// Selection by windows of cost:
//   pass 1        counts the priced routes and sorts their costs into at
//                 most 2^histogram_bits buckets of equal, power-of-two width
//                 over [lowest possible cost, highest possible cost];
//   passes 2, ... walk again, cutting branches whose cheapest completion
//                 lies above the bucket that holds rank k; once that bucket
//                 holds at most `kept_costs` costs they are kept and the
//                 k-th is selected from them, otherwise the bucket is split
//                 by another histogram. A bucket of width 1 is the answer.
// Costs lie below 2^37, so with 2^16 buckets three passes always suffice
// (bucket widths 2^21, 2^5, 1); when the costs span at most 2^16 values, one.
//
// Parallel: the calling thread first tries the whole walk alone for
// `serial_steps` steps, so that small networks never pay for threads. Past
// that it drops what it has tallied, cuts the search tree into about 4096
// route prefixes (once for all passes), and it and threads - 1 helpers each
// take the next prefix from a shared atomic index. Counts and histograms
// are per thread and added afterwards, and kept costs are a multiset, so the
// answer does not depend on the number of threads or on who walks what.
//
// Preconditions: none. Time: at most three walks over the simple routes
// with the defaults (37 / histogram_bits in general); a
// step with more than one way on costs a flood fill over bit masks, O(n)
// word operations, and a route of L edges L bucket updates. Memory,
// independent of the number of routes: per thread one histogram (at most
// 2^16 counts of 8 bytes) and the walk's stack, plus the prefixes (200 KB),
// plus at most 2 * kept_costs costs while the kept ones are gathered: below
// 40 MB with the defaults and 32 threads.
//
// Progress, when a sink is given: each pass is an equal share of the run,
// out of the most passes the first window can need (three with the
// defaults, one when counting), so the share is a lower bound that jumps to
// 1 when fewer passes suffice. Within a shared pass the share is that of
// the prefixes walked, each weighed by an estimate of the priced routes
// below it (as estimated_priced_routes, 8 walks each). The calling thread
// then walks none itself: it weighs the prefixes while the others walk and
// reports, woken as each prefix is done and a few times a second, so no
// worker ever touches the sink. A walk alone reports only its end.
//
// Tested in tests/walk/listing_engine_test.cpp (against the definition on medium
// networks, serial against parallel, forced refinements) and by the shared
// engine suite in tests/choice/engines_test.cpp.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/job.h"
#include "kit/progress.h"
#include "model/answer.h"
#include "model/prepared_network.h"
#include "walk/walk_rates.h"

namespace priced_routes {

struct ListingOptions {
  unsigned threads = 0;                        // 0: usable_cpus()
  int histogram_bits = 16;                     // a pass sorts costs into at most 2^bits buckets; 1..16
  std::uint64_t kept_costs = 1u << 20;         // a window of at most this many costs is listed, not split
  std::uint64_t serial_steps = 1u << 16;       // steps the calling thread tries alone before sharing a pass
  ProgressSink* progress = nullptr;            // told the share done; may be null
  const Deadline* deadline = nullptr;          // looked at every few thousand steps; past it the engine declines
  // The ranks that share the walk, each on its threads (route_passes.h);
  // null: this process alone. Every rank gives the same options but for
  // progress and deadline, and gets the same answer.
  Job* job = nullptr;
};

// The count of priced routes and the k-th cost; none only when the
// options' deadline passes first.
std::optional<Answer> listing_answer(const PreparedNetwork& network, std::int32_t k, const ListingOptions& options = {});

// An estimate of the number of priced routes, by Knuth's estimator of the
// size of a search tree: a walk from node 1 takes one of the ways on that
// the listing walk would take, at random, until it reaches n; the product
// of the numbers of ways met, times the route's edges, has the count as its
// mean. The mean of `walks` walks (a fixed seed, so it is reproducible).
// Exact when every route has as many edges and every prefix of one depth as
// many ways on; otherwise its spread grows with how unevenly the routes
// branch. With 1000 walks it is within 6 per cent on the complete networks,
// grids, king grids and sparse random networks of the tests; where a few
// rare branches hold most routes it is more often far too low than too
// high, as the walks seldom meet them. Time: O(walks * n^2) word operations.
double estimated_priced_routes(const PreparedNetwork& network, int walks);

// What listing `priced_routes` routes on `threads` threads of each of
// `ranks` ranks costs: time in proportion to the routes, and on more than
// one thread in all the cut into prefixes first (kCutSteps steps), a few
// megabytes. For a walk that does not try alone first (serial_steps 0), as
// the choice's after its quick listing has.
Estimate listing_estimate(double priced_routes, unsigned threads, const ListingRates& rates = kListingRates,
                          unsigned ranks = 1);

// The answer if one thread finds every route within `steps` steps of the
// walk, or none: a cheap test of whether the routes are few. `sample`, when
// not null, is told what its first pass did, whole or given up: a timed
// sample of the walk on this network.
std::optional<Answer> quick_listing_answer(const PreparedNetwork& network, std::int32_t k, std::uint64_t steps,
                                           WalkSample* sample = nullptr);

}  // namespace priced_routes
