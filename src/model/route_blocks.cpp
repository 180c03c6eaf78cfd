#include "model/route_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

#include "model/route_graph.h"

namespace priced_routes {

namespace {

constexpr int kUnseen = -1;

// Tarjan's low-link search for the blocks of the component of node 1. It
// recurses once per node it discovers, so at most 49 calls deep.
struct BlockSearch {
  const RouteGraph& graph;
  std::array<int, kTableSize> discovered;  // discovery time, or kUnseen
  std::array<int, kTableSize> low{};       // the earliest time reachable by one back edge below
  std::vector<int> open;                   // nodes whose block is not complete yet, in discovery order
  std::vector<NodeSet> blocks;             // each as its set of nodes, in the order they complete
  int clock = 0;

  explicit BlockSearch(const RouteGraph& route_graph) : graph(route_graph) { discovered.fill(kUnseen); }

  void visit(int node, int parent) {
    discovered[at(node)] = low[at(node)] = clock++;
    open.push_back(node);
    for (NodeSet rest = graph.neighbours[at(node)]; rest != 0; rest &= rest - 1) {
      const int next = std::countr_zero(rest);
      if (discovered[at(next)] != kUnseen) {
        if (next != parent) low[at(node)] = std::min(low[at(node)], discovered[at(next)]);
        continue;
      }
      visit(next, node);
      low[at(node)] = std::min(low[at(node)], low[at(next)]);
      if (low[at(next)] >= discovered[at(node)]) {
        // `node` separates the nodes opened since `next` from the rest: one block.
        NodeSet block = node_bit(node);
        int popped = 0;
        do {
          popped = open.back();
          open.pop_back();
          block |= node_bit(popped);
        } while (popped != next);
        blocks.push_back(block);
      }
    }
  }
};

// The blocks of the component of node 1, each as its set of nodes.
std::vector<NodeSet> blocks_around_start(const RouteGraph& graph) {
  BlockSearch search(graph);
  search.visit(1, kUnseen);
  return std::move(search.blocks);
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

RouteGraph keep_route_blocks(const RouteGraph& graph) {
  RouteGraph kept;
  kept.n = graph.n;
  kept.neighbours = route_block_edges(graph);
  for (int x = 1; x <= graph.n; ++x) {
    for (NodeSet ends = kept.neighbours[at(x)]; ends != 0; ends &= ends - 1) {
      const int y = std::countr_zero(ends);
      kept.weight[at(x)][at(y)] = graph.weight[at(x)][at(y)];
    }
  }
  return kept;
}

Network keep_route_blocks(const Network& network) {
  Network kept;
  kept.n = network.n;
  kept.k = network.k;
  kept.weight = keep_route_blocks(route_graph(network)).weight;
  return kept;
}

}  // namespace priced_routes
