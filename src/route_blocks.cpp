#include "route_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "route_graph.h"

namespace priced_routes {

namespace {

constexpr int kUnseen = -1;


// The blocks of the component of node 1, each as its set of nodes, by
// Tarjan's low-link search. Frames keep the neighbours not yet tried, so the
// search needs no recursion.
std::vector<NodeSet> blocks_around_start(const RouteGraph& graph) {
  struct Frame {
    int node;
    NodeSet untried;  // neighbours of `node` not yet looked at
  };
  std::array<int, kTableSize> discovered{};  // discovery time, or kUnseen
  std::array<int, kTableSize> low{};         // the earliest time reachable by one back edge below
  std::array<int, kTableSize> parent{};
  discovered.fill(kUnseen);
  std::vector<Frame> frames;
  std::vector<int> open;  // nodes whose block is not complete yet, in discovery order
  std::vector<NodeSet> blocks;
  int clock = 0;

  auto enter = [&](int node, int from) {
    discovered[at(node)] = low[at(node)] = clock++;
    parent[at(node)] = from;
    frames.push_back({node, graph.neighbours[at(node)]});
    open.push_back(node);
  };
  enter(1, kUnseen);
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const int node = frame.node;
    if (frame.untried != 0) {
      const int next = std::countr_zero(frame.untried);
      frame.untried &= frame.untried - 1;
      if (discovered[at(next)] == kUnseen) {
        enter(next, node);  // invalidates `frame`
      } else if (next != parent[at(node)]) {
        low[at(node)] = std::min(low[at(node)], discovered[at(next)]);
      }
      continue;
    }
    frames.pop_back();
    if (frames.empty()) break;
    const int above = frames.back().node;
    low[at(above)] = std::min(low[at(above)], low[at(node)]);
    if (low[at(node)] >= discovered[at(above)]) {
      // `above` separates the nodes opened since `node` from the rest: one block.
      NodeSet block = node_bit(above);
      int popped = 0;
      do {
        popped = open.back();
        open.pop_back();
        block |= node_bit(popped);
      } while (popped != node);
      blocks.push_back(block);
    }
  }
  return blocks;
}

// The blocks on the block-cut tree path from node 1 to node `target`, or none
// when they are not connected. The tree joins every node to the blocks that
// hold it; a breadth-first walk from node 1 finds the one path.
std::vector<NodeSet> blocks_between(const std::vector<NodeSet>& blocks, int target) {
  std::array<int, kTableSize> reached_by{};  // the block through which a node was reached
  reached_by.fill(kUnseen);
  std::vector<int> entered_from(blocks.size(), kUnseen);  // the node through which a block was entered
  NodeSet seen = node_bit(1);
  std::vector<int> queue = {1};
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const int node = queue[head];
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (entered_from[b] != kUnseen || ((blocks[b] >> node) & 1u) == 0) continue;
      entered_from[b] = node;
      for (NodeSet fresh = blocks[b] & ~seen; fresh != 0; fresh &= fresh - 1) {
        const int next = std::countr_zero(fresh);
        reached_by[at(next)] = static_cast<int>(b);
        queue.push_back(next);
      }
      seen |= blocks[b];
    }
  }
  std::vector<NodeSet> path;
  if (((seen >> target) & 1u) == 0) return path;
  for (int node = target; node != 1;) {
    const auto b = static_cast<std::size_t>(reached_by[at(node)]);
    path.push_back(blocks[b]);
    node = entered_from[b];
  }
  return path;
}

}  // namespace

std::array<NodeSet, kTableSize> route_block_edges(const RouteGraph& graph) {
  std::array<NodeSet, kTableSize> edges{};
  if (graph.n < 2) return edges;
  // Two nodes share at most one block, so an edge whose ends lie in a kept block is that block's edge.
  for (const NodeSet block : blocks_between(blocks_around_start(graph), graph.n)) {
    for (NodeSet rest = block; rest != 0; rest &= rest - 1) {
      const int x = std::countr_zero(rest);
      edges[at(x)] |= graph.neighbours[at(x)] & block;
    }
  }
  return edges;
}

Network keep_route_blocks(const Network& network) {
  const RouteGraph graph = route_graph(network);
  Network kept;
  kept.n = network.n;
  kept.k = network.k;
  const std::array<NodeSet, kTableSize> edges = route_block_edges(graph);
  for (int x = 1; x <= graph.n; ++x) {
    for (NodeSet ends = edges[at(x)]; ends != 0; ends &= ends - 1) {
      const int y = std::countr_zero(ends);
      kept.weight[at(x)][at(y)] = graph.weight[at(x)][at(y)];
    }
  }
  return kept;
}

}  // namespace priced_routes
