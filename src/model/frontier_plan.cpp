#include "model/frontier_plan.h"

#include <algorithm>
#include <utility>


namespace priced_routes {

namespace {

using Adjacency = std::array<NodeSet, kTableSize>;

// A node takes at most one slot at a time, so a plan's slots are numbered
// below kTableSize, and the 64-bit slot masks (FrontierStep::leaving) hold them.
static_assert(kTableSize <= 64, "a plan's slots fit a 64-bit mask");


std::vector<int> breadth_first(const Adjacency& adjacency, int from) {
  std::vector<int> order{from};
  NodeSet seen = node_bit(from);
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (NodeSet rest = adjacency[at(order[i])] & ~seen; rest != 0; rest &= rest - 1) {
      const int y = std::countr_zero(rest);
      seen |= node_bit(y);
      order.push_back(y);
    }
  }
  return order;
}

// The nodes outside `done` with edges both into `done` and outside it.
NodeSet frontier_after(const Adjacency& adjacency, NodeSet nodes, NodeSet done) {
  NodeSet frontier = 0;
  for (NodeSet rest = nodes & ~done; rest != 0; rest &= rest - 1) {
    const int w = std::countr_zero(rest);
    if ((adjacency[at(w)] & done) != 0 && (adjacency[at(w)] & ~done) != 0) frontier |= node_bit(w);
  }
  return frontier;
}

// Next, always the node whose edges widen the frontier least, then the one
// that leaves it narrowest, then the one longest on the frontier (which
// sweeps a grid row by row, whatever its numbering), then the lowest number.
std::vector<int> greedy(const Adjacency& adjacency, NodeSet nodes, int from) {
  std::vector<int> order{from};
  NodeSet done = node_bit(from);
  std::array<int, kTableSize> joined{};  // when each node first touched the done ones
  joined.fill(-1);
  while ((nodes & ~done) != 0) {
    const NodeSet frontier = frontier_after(adjacency, nodes, done);
    for (NodeSet rest = frontier; rest != 0; rest &= rest - 1) {
      if (joined[at(std::countr_zero(rest))] < 0) joined[at(std::countr_zero(rest))] = static_cast<int>(order.size());
    }
    NodeSet candidates = frontier != 0 ? frontier : nodes & ~done;
    int best = -1;
    std::array<int, 3> best_score{};
    for (; candidates != 0; candidates &= candidates - 1) {
      const int u = std::countr_zero(candidates);
      const std::array<int, 3> score{std::popcount(frontier | node_bit(u) | (adjacency[at(u)] & ~done)),
                                     std::popcount(frontier_after(adjacency, nodes, done | node_bit(u))),
                                     -joined[at(u)]};
      if (best < 0 || score < best_score) {
        best = u;
        best_score = score;
      }
    }
    order.push_back(best);
    done |= node_bit(best);
  }
  return order;
}

// Each node's edges to nodes later in `order`, in that order.
std::vector<std::pair<int, int>> edge_sequence(const Adjacency& adjacency, const std::vector<int>& order) {
  std::vector<std::pair<int, int>> edges;
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      if ((adjacency[at(order[i])] >> order[j]) & 1u) edges.emplace_back(order[i], order[j]);
    }
  }
  return edges;
}

struct ScoredPlan {
  FrontierPlan plan;
  long frontier_total = 0;  // frontier nodes summed over the steps
};

ScoredPlan lay_out(const RouteGraph& graph, const std::vector<std::pair<int, int>>& edges) {
  std::array<int, kTableSize> first{};
  std::array<int, kTableSize> last{};
  first.fill(-1);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    for (const int node : {edges[i].first, edges[i].second}) {
      if (first[at(node)] < 0) first[at(node)] = static_cast<int>(i);
      last[at(node)] = static_cast<int>(i);
    }
  }
  ScoredPlan scored;
  std::array<int, kTableSize> slot{};
  std::uint64_t used = 0;  // slots in use
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto [x, y] = edges[i];
    FrontierStep step;
    step.x = x;
    step.y = y;
    step.weight = graph.weight[at(x)][at(y)];
    for (const int node : {x, y}) {
      if (first[at(node)] != static_cast<int>(i)) continue;
      slot[at(node)] = std::countr_one(used);
      used |= std::uint64_t{1} << slot[at(node)];
      if (node == 1) step.start_enters = slot[at(node)];
      if (node == graph.n) step.target_enters = slot[at(node)];
    }
    step.slot_x = slot[at(x)];
    step.slot_y = slot[at(y)];
    scored.plan.width = std::max(scored.plan.width, std::popcount(used));
    scored.frontier_total += std::popcount(used);
    for (const int node : {x, y}) {
      if (last[at(node)] != static_cast<int>(i)) continue;
      step.leaving |= std::uint64_t{1} << slot[at(node)];
      used &= ~(std::uint64_t{1} << slot[at(node)]);
    }
    scored.plan.steps.push_back(step);
  }
  return scored;
}

}  // namespace

FrontierPlan frontier_plan(const RouteGraph& graph) {
  const Adjacency& adjacency = graph.neighbours;
  NodeSet nodes = 0;
  for (int x = 1; x <= graph.n; ++x) {
    if (adjacency[at(x)] != 0) nodes |= node_bit(x);
  }
  if (nodes == 0) return {};

  std::vector<int> by_number;
  for (NodeSet rest = nodes; rest != 0; rest &= rest - 1) by_number.push_back(std::countr_zero(rest));
  std::vector<std::vector<int>> orders = {breadth_first(adjacency, 1), breadth_first(adjacency, graph.n), by_number};
  for (NodeSet rest = nodes; rest != 0; rest &= rest - 1) {
    orders.push_back(greedy(adjacency, nodes, std::countr_zero(rest)));
  }
  ScoredPlan best;
  for (const std::vector<int>& order : orders) {
    ScoredPlan candidate = lay_out(graph, edge_sequence(adjacency, order));
    if (best.plan.steps.empty() ||
        std::pair{candidate.plan.width, candidate.frontier_total} < std::pair{best.plan.width, best.frontier_total}) {
      best = std::move(candidate);
    }
  }
  return std::move(best.plan);
}

}  // namespace priced_routes
