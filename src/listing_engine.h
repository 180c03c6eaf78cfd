// The listing engine: walks every simple route from node 1 to n once and
// ranks the priced costs it meets without storing them all.
//
// A route of weight sum S whose edges save s_1..s_L (s = w - w/2) gives the
// L priced costs S - s_i. The walk carries S and the savings; a branch is
// cut as soon as the target cannot be reached through unvisited nodes, so
// every branch walked ends in at least one route.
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
// With costs below 2^37 and 2^16 buckets at most four passes are needed;
// when the costs span fewer values than there are buckets, one.
//
// Parallel: the search tree is cut into a few thousand route prefixes,
// walked by threads that take the next prefix from a shared atomic index.
// The calling thread walks alone for `serial_steps` steps first, so that
// small networks never pay for threads. Counts and histograms are per
// thread and added afterwards, and kept costs are a multiset, so the answer
// does not depend on the number of threads or on the order of the prefixes.
//
// Preconditions: a valid Network (n <= 49). Time: a constant number of walks
// over the simple routes, each step a flood fill over bit masks (O(n) word
// operations). Memory: per thread one histogram (at most 2^16 counts of
// 8 bytes) and the walk's stack; in all at most `kept_costs` kept costs and
// the prefixes, independent of the number of routes: below 40 MB with the
// defaults and 32 threads.
//
// Tested in tests/listing_engine_test.cpp (against the definition on medium
// networks, serial against parallel, forced refinements) and by the shared
// engine suite in tests/engines_test.cpp.
#pragma once

#include <cstdint>

#include "answer.h"
#include "network.h"

// The most threads one answer uses, whatever is asked for.
inline constexpr unsigned kMaxListingThreads = 32;

struct ListingOptions {
  unsigned threads = 0;                        // 0: std::thread::hardware_concurrency()
  int histogram_bits = 16;                     // a pass sorts costs into at most 2^bits buckets; 1..16
  std::uint64_t kept_costs = 1u << 20;         // a window of at most this many costs is listed, not split
  std::uint64_t serial_steps = 1u << 16;       // steps the calling thread walks before starting helpers
};

Answer listing_answer(const Network& network, const ListingOptions& options = {});
