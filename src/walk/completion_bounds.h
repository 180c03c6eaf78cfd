// The bounds that let a walk over route prefixes cut a branch early: the
// cheapest walks on from every node to the target, a prefix's cheapest
// completion from them, every node's ways on sorted by that completion, and
// the most any route weighs. Both walking engines (listing, threshold walk)
// read them through RouteBounds, made once per answer.
//
// A route of weight sum S whose edges save s_1..s_L (s = w - w/2) gives the
// L priced costs S - s_i. The cheapest completion of a prefix is its weight
// plus the shortest distance on to n, halving an edge still to come or the
// largest saving already behind it: no route through the prefix costs less.
//
// Time: target_distances O(n^2) on at most 98 states, ways_on O(n^2 log n)
// or with leaves O(n^3) additions, RouteBounds::tighten a Dijkstra per node;
// memory: two sorted lists per node, each of two sets of ways on, 240 KB. Tested in
// tests/walk/completion_bounds_test.cpp (the sorted lists against a plain
// scan) and through the walking engines (tests/walk/).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "model/network.h"
#include "model/route_graph.h"

namespace priced_routes {

// The distance of a node cut off from the target. Real distances lie below
// 2^37 (at most 48 weights below 2^31). A quarter of the largest Cost is far
// above them and still leaves room: the sentinel plus weights, minus
// savings, even two sentinels added, fit in 64 bits, so a bound built on a
// cut-off node compares as too far instead of overflowing.
inline constexpr Cost kNoRoute = std::numeric_limits<Cost>::max() / 4;

// The cheapest walks (not only simple routes) from each node to the target,
// so they bound every completion of a route prefix from below.
struct TargetDistances {
  std::array<Cost, kTableSize> full{};    // every edge at full price; kNoRoute when cut off
  std::array<Cost, kTableSize> halved{};  // at least one edge, exactly one of them at half price
};

// Dijkstra from the target over (node, nothing halved yet) and (node, one
// edge halved), in the network without the nodes of `removed` (never the
// target). O(n^2) on at most 98 states.
TargetDistances target_distances(const RouteGraph& graph, NodeSet removed = 0);

// The cheapest completion of a prefix at `node` of weight `sum` whose largest
// saving is `best_saving`: it halves an edge already walked or one still to come.
inline Cost cheapest_completion(const TargetDistances& to_target, int node, Cost sum, Cost best_saving) {
  return sum + std::min(to_target.full[at(node)] - best_saving, to_target.halved[at(node)]);
}

// The nodes of `candidates` that reach the target through `allowed`: a
// flood from the target that stops once it has met every candidate.
inline NodeSet live_among(const RouteGraph& graph, NodeSet candidates, NodeSet allowed) {
  return candidates & reachable(graph, graph.n, allowed, candidates);
}

// Per node v, its ways on sorted by the two parts of their cheapest
// completion, so that a walk cut at a threshold looks only at the ways on
// that pass it, however many neighbours the node has. A
// completion from a prefix at v never returns to v or to node 1, so its
// distances d_v are those of the network without them (full, halved:
// TargetDistances). From v of weight `sum` so far and largest saving
// `best`, the cheapest completion through a neighbour c (edge weight w) is
// the least of
//   behind: sum - best + (w + full_v[c])                  halving an edge walked,
//   ahead:  sum + min(w/2 + full_v[c], w + halved_v[c])   halving this one or a later,
// so the ways on within a threshold T are two runs from the front of the
// lists: keys up to T - sum + best, and keys up to T - sum.
//
// The inner ways on, a second set in each list (halving behind or ahead
// as there), bound the completions through c (not the target) that do
// not take the edge c-n next: on from c to some d other than n, 1 and v,
// then avoiding c and 1 (d_c). A way on that passes the first set but not
// the inner is a leaf of the walk: its one route within T, if any, is v, c, n,
// which the walk counts without stepping to c.

// An entry of a sorted list of ways on: a key, and the nodes of the entries
// before it, so that a scan that stops at the first key past its limit
// finds the ways on that pass in the same entry, without a mask built
// entry by entry. A list holds two sets of ways on, each with its own key
// (the inner ones: see above), merged in one order: a scan passes the
// entries of both and finds both sets, at the cost of one loop end.
struct WayEntry {
  Cost key = 0;
  NodeSet before = 0;
  NodeSet inner_before = 0;
};
// The key of the entry that ends a list, above every limit: a scan stops there.
inline constexpr Cost kListEnd = std::numeric_limits<Cost>::max();

// The ways on of a list whose key is at most a limit: of its first set and of its inner set.
struct WaysWithin {
  NodeSet ways = 0;
  NodeSet inner = 0;
};

// One node's ways on sorted by key, ended by kListEnd (a node has at most 48
// ways on and 47 inner ones, so the end always has a slot):
//   key:     k_0 <= k_1 <= ... <= k_{m-1}, kListEnd
//   before:  {},   {c_0}, ...,              {c_0..c_{m-1}}   (of each set, those among c_0..)
// A walk's limits pass few keys (0 to 6 mostly: one or two cache lines
// read); searches with no loop end to mispredict (a binary search over the
// keys, eight keys compared at once in a vector) took more instructions and
// were no faster.
struct SortedWays {
  std::array<WayEntry, 2 * kTableSize> entries{};

  // The ways on whose key is at most `limit`: none when it is negative.
  WaysWithin within(Cost limit) const {
    const WayEntry* entry = entries.data();
    while (entry->key <= limit) ++entry;
    return {entry->before, entry->inner_before};
  }
};

// A node's ways on sorted by a key each: (key, node) in any order, at most
// kMaxNode - 1 of them, and likewise its inner ways on; keys not negative.
SortedWays sorted_ways(const std::vector<std::pair<Cost, int>>& ways,
                       const std::vector<std::pair<Cost, int>>& inner = {});

// The two lists of one node, side by side, as a step reads them together.
struct NodeWays {
  SortedWays behind;
  SortedWays ahead;
};
using WaysOn = std::array<NodeWays, kTableSize>;

// The lists from the distances `avoiding[v]` that completions of prefixes
// at v keep to: to_target for all, or those of the network without v and 1;
// without `leaves`, every way on but the target is inner (O(n^2 log n)),
// with them the inner lists take O(n^3) additions.
WaysOn ways_on(const RouteGraph& graph, const std::vector<TargetDistances>& avoiding, bool leaves);

// No route weighs more than the n - 1 heaviest edges: no priced cost reaches this.
Cost heaviest_route_bound(const RouteGraph& graph);

// What every walk over one network's routes reads: the graph, its nodes, and
// the distances and ways on that bound a prefix's completion.
struct RouteBounds {
  // With ways on from to_target alone and no leaves: O(n^2 log n).
  explicit RouteBounds(const RouteGraph& route_graph);
  // The ways on from the distances that avoid each node and node 1, and
  // the leaves: a Dijkstra per node, some milliseconds at 49 nodes, which a
  // short walk would not win back. Not while a walk reads them.
  void tighten();

  const RouteGraph& graph;
  NodeSet nodes = 0;  // 1..n
  TargetDistances to_target{};
  WaysOn ways{};
  bool tight = false;  // ways avoid the node walked from and node 1, and leaves are counted
};

}  // namespace priced_routes
