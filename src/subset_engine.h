// Subset engine: priced routes by a dynamic programme over sets of visited
// inner nodes, for dense networks with few nodes.
//
// The network is first cut down to its route blocks (route_blocks.h); the m
// nodes left other than 1 and n are the inner nodes. Every partial route from
// node 1 through inner nodes falls in one state
//
//   (T, u, h):  T = the inner nodes it visited, u in T = its last node,
//               h = 1 once it has used its half-price edge
//
// and has |T| edges. Sets are taken in order of size, one layer at a time;
// only the layer being read and the one being written are alive:
//
//   count pass:  the number of partial routes of each (T, u), 128-bit. A
//                state has at most (|T|-1)! routes and a layer at most m!
//                in all, which fits 128 bits for m <= 33.
//   cost pass:   for each (T, u, h) the smallest costs with multiplicities,
//                at most `rank` routes in all (CostList), or only the
//                cheapest cost when rank = 1.
//
// A route completes from (T, u, h) by the edge u-n: at full price when h = 1,
// at half when h = 0; a route of |T|+1 edges is priced |T|+1 ways. Ranks in
// the upper half are taken from the top: the k-th smallest is the
// (count-k+1)-th smallest with every weight negated (w/2 rounds towards zero,
// so halving commutes with negation). Ranking from the bottom also prunes:
// once k routes have completed, the k-th smallest cost among them bounds the
// answer, and a partial cost c at (T, u, h) is dropped when c plus the
// cheapest completion from u (shortest paths ignoring T) exceeds it.
//
// Time: the count pass adds about m(m+1) 2^(m-2) numbers (m = 18: 22 million);
// the cost pass merges lists along the same steps, each merge linear in the
// lists. Memory: two layers, the largest 2 * C(m, m/2) * (m/2) states. The
// engine declines (returns none) past `max_inner_nodes` or when its tables
// would outgrow `memory_budget`. Tested in tests/subset_engine_test.cpp and by
// the engine suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "answer.h"
#include "network.h"

struct SubsetOptions {
  std::size_t memory_budget = std::size_t{1536} << 20;  // bytes for both live layers and the cost lists
  int max_inner_nodes = 24;                             // at most kMaxSubsetInnerNodes
};

inline constexpr int kMaxSubsetInnerNodes = 30;

// The size of the work, from the route blocks alone, for choosing an engine.
struct SubsetWork {
  int inner_nodes = 0;          // m
  double count_steps = 0;       // additions of the count pass, m(m+1) 2^(m-2)
  std::size_t count_bytes = 0;  // peak bytes of the count pass
  std::size_t states = 0;       // (T, u, h) states of the two largest adjacent layers: the cost pass
                                // needs at least 24 bytes per state, more when ranks beyond 1 keep lists
};

SubsetWork subset_work(const Network& network);

// The answer, or none when the network is past the options' limits (in which
// case the work done before the limit was met is lost).
std::optional<Answer> subset_answer(const Network& network, const SubsetOptions& options = {});
