// Near-complete counter: the number of priced routes of a network that is
// complete on its route blocks but for a few missing pairs (counts only,
// no costs).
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
// which depends on S only through |S|, c and f. The forests are tallied by
// |S| and the inner nodes they touch, which is |S| + c. Pairs in different
// components of F (as a graph) never join, so each component is tallied
// alone and the tallies convolved (in WideCount); each total is then priced
// by the closed form, adding and subtracting apart. The parts:
//
//   forest_tally.h          the missing pairs, their components, the tally's
//                           cells and the bound on a component's forests
//   forest_walk.h           a component with few forests (its bound at most
//                           `largest_walk`): depth first over its subsets,
//                           cutting every branch that stops being a linear
//                           forest, a few nanoseconds a subset
//   forest_frontier_plan.h  the others: the order of their nodes that keeps
//                           few waiting (the frontier), and the guess of
//                           3^width states that declines up front
//   forest_frontier.h       the programme over that order: one state per
//                           shape of the partial forest on the frontier,
//                           with a tally per state; its own states, not the
//                           frontier engines' rules for partial routes, as
//                           it keeps any number of open paths among missing
//                           pairs, lets an end outlive its path's other end,
//                           and tallies rather than counts (said in full
//                           there)
//   forest_terms.h          the convolution and the closed form
//   near_complete_options.h the counter's limits (NearCompleteOptions)
//
// Time: a tenth of a millisecond for 10 random pairs missing at 49 nodes,
// a second at most for 50 (frontier widths near 7). Memory: the tally
// (under 200 KB), and two layers of the frontier programme, each state
// with a tally of up to 2352 cells. Declines (returns none) when a
// component's frontier is too wide for `max_frontier_states` or the memory
// budget by the guess of 3^width states (so at once rather than after a
// long run), when a layer outgrows them all the same, or past the deadline
// (looked at every few thousand subsets or states). One thread. Tested in
// tests/symmetry/near_complete_test.cpp and by the engine suite.
#pragma once

#include <optional>

#include "kit/estimate.h"
#include "model/prepared_network.h"
#include "model/wide_count.h"
#include "symmetry/near_complete_options.h"

namespace priced_routes {

// The rates near_complete_estimate prices a run by, each on one thread:
// the counter runs on one, so none spreads over cores. Timed around
// near_complete_count, best of three.
struct NearCompleteRates {
  // Subsets walked per second, in units of the bound near_complete_subsets:
  // complete networks of 49 nodes with 32 and 36 random pairs missing
  // (bounds 2e7 to 2.5e8, one large component).
  double subsets_per_second = 2.4e8;
  // Tally cells made (allocated and zeroed) per second, which is all the
  // time a network with few missing pairs takes: 0.1 ms for the 2352 cells
  // of a complete network of 49 nodes with 10 random pairs missing.
  double cells_per_second = 2.4e7;
  // Cells of the frontier programme's tallies passed per second, a layer's
  // once per pair and per node leaving the frontier: complete networks of
  // 49 nodes with 36 to 50 random pairs missing and four parts of nine
  // nodes (a clique of missing pairs each).
  double frontier_cells_per_second = 5e8;
};
inline constexpr NearCompleteRates kNearCompleteRates{};

// The pairs among node 1, node n and the inner nodes of the route blocks
// that are not joined.
int missing_pairs(const PreparedNetwork& network);

// A bound on the subsets the walks take: for each component of the missing
// pairs that is walked, the least of 2^(its pairs) and a bound on its
// linear forests.
double near_complete_subsets(const PreparedNetwork& network, const NearCompleteOptions& options = {});

// The number of priced routes, or none past the options' limits.
std::optional<WideCount> near_complete_count(const PreparedNetwork& network, const NearCompleteOptions& options = {});

// One run's seconds (one thread, whatever the threads) and bytes, from
// near_complete_subsets and the tally's cells; kCannot past the options'
// limits.
Estimate near_complete_estimate(const PreparedNetwork& network, const NearCompleteOptions& options = {});

}  // namespace priced_routes
