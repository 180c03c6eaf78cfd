// Near-complete counter: the number of priced routes of a network that is
// complete on its route blocks but for a few missing pairs.
//
// The nodes are 1, n and the M inner nodes of the route blocks; F is the set
// of pairs among them that are not joined. By inclusion and exclusion the
// priced routes avoiding every pair of F are
//
//   sum over S in F of (-1)^|S| * (priced routes of the complete network on
//                                  these nodes that pass every pair of S),
//
// and a route passes the pairs S only when S is a linear forest (disjoint
// paths) in which nodes 1 and n have one pair at most. Then, when S joins 1
// to n itself it is the only route, of |S| edges, and S must be that one
// path. Otherwise the route runs the path of S at node 1 (or node 1 alone),
// then the c other paths of S, each either way round, mixed with j of the f
// inner nodes S leaves untouched, in any order, then the path at n (or n
// alone): 2^c C(f, j) (c + j)! routes of |S| + c + j + 1 edges, so
//
//   term(|S|, c, f) = 2^c sum_j C(f, j) (c + j)! (|S| + c + j + 1),
//
// which depends on S only through |S|, c and f. Subsets of pairs in
// different components of F (as a graph) never join, so each component's
// subsets are walked alone, depth first with its pairs in a fixed order,
// cutting every branch that stops being a linear forest, and tallied by |S|
// and the inner nodes touched, which is |S| + c; the tallies of the
// components are then convolved (in WideCount) and each total priced by the
// closed form, adding and subtracting apart.
//
// Time: the walks, at most 2^|F_i| subsets for a component F_i and far
// fewer when its pairs crowd on few nodes (the bound near_complete_subsets
// takes), a few nanoseconds each; then a convolution per component over at
// most 2352 tally cells. Memory: the tallies, under 200 KB. Declines (returns
// none) when the walks' bound passes `max_subsets`, past the memory budget,
// or past the deadline (looked at every few thousand subsets). Tested in
// tests/near_complete_test.cpp and by the engine suite.
#pragma once

#include <cstddef>
#include <optional>

#include "deadline.h"
#include "estimate.h"
#include "memory_budget.h"
#include "prepared_network.h"
#include "wide_count.h"

namespace priced_routes {

// Past this bound on the subsets walked the counter declines by default:
// 2^30 of them take about four seconds.
inline constexpr double kMaxNearCompleteSubsets = 1 << 30;

// Subsets walked per second on one thread, in units of the bound
// near_complete_subsets: complete networks of 49 nodes with 32 and 36
// random pairs missing (bounds 2e7 to 2.5e8, one large component), timed
// around near_complete_count, best of three; the walk runs on one thread,
// so it does not spread over cores.
inline constexpr double kNearCompleteSubsetsPerSecond = 2.4e8;
// Tally cells made (allocated and zeroed) per second, which is all the time
// a network with few missing pairs takes: 0.1 ms for the 2352 cells of a
// complete network of 49 nodes with 10 random pairs missing, timed as above.
inline constexpr double kNearCompleteCellsPerSecond = 2.4e7;

struct NearCompleteOptions {
  double max_subsets = kMaxNearCompleteSubsets;      // past this bound on the walks the counter declines
  std::size_t memory_budget = kDefaultMemoryBudget;  // bytes for the tallies; past it the counter declines
  const Deadline* deadline = nullptr;                // past it the counter declines
};

// The pairs among node 1, node n and the inner nodes of the route blocks
// that are not joined.
int missing_pairs(const PreparedNetwork& network);

// A bound on the subsets the walks take: for each component of the missing
// pairs, the least of 2^(its pairs) and a bound on its linear forests.
double near_complete_subsets(const PreparedNetwork& network);

// The number of priced routes, or none past the options' limits.
std::optional<WideCount> near_complete_count(const PreparedNetwork& network, const NearCompleteOptions& options = {});

// One run's seconds (one thread, whatever the threads) and bytes, from
// near_complete_subsets and the tally's cells; kCannot past the options'
// limits.
Estimate near_complete_estimate(const PreparedNetwork& network, const NearCompleteOptions& options = {});

}  // namespace priced_routes
