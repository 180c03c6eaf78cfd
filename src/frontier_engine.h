// The frontier engine: exact answers by dynamic programming over the edges,
// in the manner of frontier-based decision diagrams for simple paths.
//
// The edges that can lie on a route are taken one at a time in the order of
// frontier_plan() (frontier_order.h). A state describes a set of partial
// routes (chosen edges so far) by what the remaining edges need to know:
// for each frontier node its degree and, for a loose end, where the other
// end of its fragment is; plus whether the half-price edge is already used.
// Each state skips the next edge, takes it at full price, or (half-price edge
// still unused) takes it at half price. A partial route is dropped at once if
// it gives a node a third edge, closes a cycle, gives node 1 or n a second
// edge, or lets a node leave the frontier with a loose end. It is complete
// when the fragment from node 1 meets the fragment from node n while no other
// fragment is open; it then takes no further edge and is added to the result.
// Equal states are merged and their counts added.
//
// State layout: 128-bit key, one label of b = bit_width(width + 3) bits per
// slot (frontier_order.h assigns the slots), and the half-price bit on top.
//
//   bit 127       width*b-1                         2b-1      b-1     0
//   [ half ][ 0... ][ label(w-1) ] ... [ label(1) ][ label(0) ]
//
//   label 0        free: the node has no edge yet (never node 1 or n)
//   label 1        closed: it takes no more edges (degree 2; node 1 or n with degree 1)
//   label 2        a loose end of the fragment that starts at node 1 (node 1 itself while it has no edge)
//   label 3        a loose end of the fragment that ends at node n (node n itself while it has no edge)
//   label 4 + j    a loose end whose fragment's other end is in slot j
//
// So the partial route 1-a-b, c-d with b, c, d on the frontier in slots 2,
// 0, 3 has labels slot 2 = 2, slot 0 = 4 + 3, slot 3 = 4 + 0. An unused slot
// holds 0, so every set of partial routes has one key.
//
// Costs: each state also keeps the smallest k costs of its partial routes
// with multiplicities (a CostList capped at k). All completions of a state
// add the same amount to each of its partial routes, so the smallest k of a
// state are the only ones that can reach the k smallest of the result. With
// k < 1 no lists are kept.
//
// Counts are WideCount. A state's count is the number of (edge set, half-price
// edge) pairs that reach it; an edge set is a set of at most 13 disjoint paths
// (every path end is a loose end on a frontier of at most 25 nodes, or node 1
// or n), so writing its nodes path by path and then the untouched ones, and
// marking where paths end, gives at most 49! * sum_{c<=13} C(49,c) < 2^248
// edge sets, times at most 48 half-price edges: below 2^253.
//
// Time: per edge, linear in the states times the list lengths; the number of
// states grows roughly like 4^width. Memory: two layers of states (key,
// count, list offset) and their lists, plus the merge links; measured as the
// vectors grow and kept within FrontierOptions::memory_budget, or the engine
// declines. Tested in tests/frontier_engine_test.cpp against known route
// counts and the definition, and by the shared engine suite.
#pragma once

#include <cstddef>
#include <optional>

#include "answer.h"
#include "network.h"
#include "wide_count.h"

// What one run used, for benchmarks.
struct FrontierStats {
  int width = 0;                  // the plan's width
  std::size_t peak_bytes = 0;     // the most bytes of states, lists and links held at once
  std::size_t peak_states = 0;    // the most states in one layer
  std::size_t total_states = 0;   // the states of all layers
  std::size_t peak_list_entries = 0;  // the most cost-list entries in one layer
};

struct FrontierOptions {
  std::size_t memory_budget = std::size_t{1536} << 20;  // bytes; past it the engine declines
  FrontierStats* stats = nullptr;                        // filled in when not null
};

// The count of priced routes and the k-th cost, or none when the frontier is
// wider than kMaxFrontierWidth or the work would exceed the memory budget.
std::optional<Answer> frontier_answer(const Network& network, const FrontierOptions& options = {});

// The width of the plan frontier_answer would follow; 0 when no edge can lie
// on a route. Cheap: no states are built.
int frontier_width(const Network& network);

// The number of simple routes from 1 to n (each counted once, unpriced), or
// none as for frontier_answer.
std::optional<WideCount> frontier_route_count(const Network& network, const FrontierOptions& options = {});
