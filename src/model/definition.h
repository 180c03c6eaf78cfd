// The exhaustive definition: a depth-first walk over every simple route from
// node 1 to the target, each edge tried at full and at half price, one cost
// recorded per priced route, then all costs sorted and ranked (rank_costs:
// their number and the k-th smallest).
//
// Written for obviousness, not speed: it is the oracle every faster engine is
// tested against. Time grows with the number of simple routes (times two per
// edge); memory holds one cost per priced route. Tested by the engine suite
// in tests/choice/engines_test.cpp: on the case table, and against the
// independent brute force of tests/support/brute_force.cpp on thousands of
// seeded random networks and on every rank of a dense one.
#pragma once

#include <cstdint>
#include <vector>

#include "model/answer.h"
#include "model/network.h"

namespace priced_routes {

// The weight matrix the walk reads, row first.
extern Weight A[kTableSize][kTableSize];
// Visited flags by node number; nonzero means the node is on the current route.
// f only ever flags nodes 1..target, and the target is at most kMaxNode (49),
// so B[0..kTableSize) would do: the second half is never set. The table
// keeps the size the program has always had, with room to spare.
extern std::int32_t B[2 * kTableSize];
// One cost per priced route, in the order the walk finds them.
extern std::vector<Cost> v;

// Walks on from `node`, having used `halvings` half-price edges and spent
// `cost`, trying next steps 1..target. Records `cost` in v on reaching the
// target with exactly one half-price edge. Leaves B as it found it.
void f(std::int32_t node, std::int32_t halvings, std::int32_t target, Cost cost);

// Loads the network into A, runs f(1, 0, n, 0) and ranks v.
Answer definition_answer(const Network& network);

// Sorts costs ascending and answers their number and the k-th smallest,
// counting equal costs separately; no k-th when k < 1 or k > costs.size().
// Also ranks the costs of bench/igraph_routes.cpp, which lists them as the
// definition does.
Answer rank_costs(std::vector<Cost>& costs, std::int32_t k);

}  // namespace priced_routes
