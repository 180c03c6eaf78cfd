// FrontierPlan: the order in which the frontier engine takes the edges, and
// where each node sits in its state while it is on the frontier.
//
// The graph comes cut to its route blocks (route_blocks.h, done once in
// prepared_network.h), so every edge lies on some simple route from node 1
// to node n. Everything else (dead ends, side blocks hung off a cut node)
// could only be skipped, and would widen the frontier for nothing.
//
// The frontier after a step is the set of nodes with edges both taken and
// still to come. Edges are taken node by node along an order of the nodes
// (a node's edges to nodes later in that order, in that order), and several
// node orders are tried: breadth first from node 1 and from node n, the
// nodes' own numbering, and greedy narrowest-next from every node. The
// narrowest edge sequence wins (fewest frontier nodes summed over steps on a
// tie).
//
// Each node takes the lowest free slot when its first edge comes and frees
// it after its last, so a plan of width w uses the slots 0..w-1.
//
// Time: O(n^3) bit-mask operations per greedy order, O(n^4) in all: about a
// millisecond for 49 nodes. Tested in tests/frontier/frontier_engine_test.cpp
// (widths of renumbered grids, answers under renumbering).
#pragma once

#include <cstdint>
#include <vector>

#include "model/route_graph.h"

namespace priced_routes {

struct FrontierStep {
  int x = 0;                    // the edge's end-points, as node numbers
  int y = 0;
  int slot_x = 0;               // their slots during this step
  int slot_y = 0;
  Weight weight = 0;
  int start_enters = -1;        // the slot node 1 takes at this step, or -1 if it does not enter now
  int target_enters = -1;       // the same for node n
  std::uint64_t leaving = 0;    // slots whose nodes have no edge left after this step
};

struct FrontierPlan {
  int width = 0;                   // the most slots in use at once; 0 when no edge can lie on a route
  std::vector<FrontierStep> steps;
};

// The narrowest plan among the orders tried for `graph`, which holds only
// the edges of its route blocks.
FrontierPlan frontier_plan(const RouteGraph& graph);

}  // namespace priced_routes
