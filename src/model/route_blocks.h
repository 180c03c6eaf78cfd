// Route blocks: the part of a network that simple routes from 1 to n can use.
//
// A simple route from 1 to n enters and leaves every block (biconnected
// component) of the usable graph at most once, and it passes exactly the
// blocks on the path from 1 to n in the block-cut tree, using only their
// edges. Conversely every edge of those blocks lies on some simple 1-n route.
// So keeping only those blocks removes dead ends, pendant cycles and every
// side-block hanging off a cut vertex without changing any route.
//
//        +--- d ---+
//        |         |
//   1 -- a -- b -- c -- n    kept:    1-a, the cycle a-b-c-d, c-n
//                 / \        removed: the triangle c-e-f hanging off c
//                e - f
//
// Precondition: none (any Network). Time and memory: O(n^2) on the usable
// graph of at most 49 nodes; the block search is a recursive depth-first
// search, at most 49 calls deep. Tested in tests/model/route_blocks_test.cpp:
// named shapes, and on random networks the kept edges are exactly the edges
// that some simple route uses, and the definition's answer is unchanged.
#pragma once

#include <array>

#include "model/network.h"
#include "model/route_graph.h"

namespace priced_routes {

// `graph` with only the edges that lie on some simple route from 1 to n.
// When 1 and n are not connected, no edge is kept.
RouteGraph keep_route_blocks(const RouteGraph& graph);

// The same as a network, for engines that read one: every other edge set to
// weight 0, and only nodes 1..n kept (everything outside them zeroed too).
// Same n and k.
Network keep_route_blocks(const Network& network);

// The same edges as neighbour masks over `graph`: bit y of entry x for each
// kept edge x-y.
std::array<NodeSet, kTableSize> route_block_edges(const RouteGraph& graph);

}  // namespace priced_routes
