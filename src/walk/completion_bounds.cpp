/*
 * Computes shortest distances back from the target and turns them into sorted keys that tell a
 * walk which neighbours can still lead to a cheap enough route. target_distances feeds ways_on,
 * which builds two key sets per neighbour and has sorted_ways merge them. RouteBounds first uses
 * one distance table for all nodes; tighten() replaces the lists with sharper ones from a table
 * per node.
 */
#include "walk/completion_bounds.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <functional>
#include <tuple>
#include <vector>

namespace priced_routes {

TargetDistances target_distances(const RouteGraph& graph, NodeSet removed) {
  std::array<std::array<Cost, kTableSize>, 2> distance{};
  for (auto& layer : distance) layer.fill(kNoRoute);
  std::array<NodeSet, 2> settled{};
  auto relax = [](Cost& slot, Cost value) { slot = std::min(slot, value); };
  // Only the unhalved layer starts at the target, since the other needs an edge to halve.
  distance[0][at(graph.n)] = 0;
  for (;;) {
    int layer = -1;
    int node = 0;
    for (int l = 0; l < 2; ++l) {
      for (int v = 1; v <= graph.n; ++v) {
        const bool open = ((settled[at(l)] >> v) & 1u) == 0;
        if (open && distance[at(l)][at(v)] < kNoRoute &&
            (layer < 0 || distance[at(l)][at(v)] < distance[at(layer)][at(node)])) {
          layer = l;
          node = v;
        }
      }
    }
    if (layer < 0) break;
    settled[at(layer)] |= node_bit(node);
    const Cost here = distance[at(layer)][at(node)];
    for (NodeSet rest = graph.neighbours[at(node)] & ~removed; rest != 0; rest &= rest - 1) {
      const int from = std::countr_zero(rest);
      const Cost w = graph.weight[at(from)][at(node)];
      if (layer == 0) {
        relax(distance[0][at(from)], here + w);
        // Halving rounds down: an edge of weight 7 into the target gives its other end 7 in full
        // and 3 halved. The halved layer then takes further edges at full price, so just one is
        // ever halved.
        relax(distance[1][at(from)], here + w / 2);
      } else {
        relax(distance[1][at(from)], here + w);
      }
    }
  }
  return {distance[0], distance[1]};
}

SortedWays sorted_ways(const std::vector<std::pair<Cost, int>>& ways, const std::vector<std::pair<Cost, int>>& inner) {
  // Both sets together then leave room for the end entry in the 2 * kTableSize slots.
  assert(ways.size() < kTableSize && inner.size() < kTableSize);
  // (key, node, whether inner), in the order of their keys
  std::vector<std::tuple<Cost, int, bool>> merged;
  for (const auto& [key, node] : ways) merged.emplace_back(key, node, false);
  for (const auto& [key, node] : inner) merged.emplace_back(key, node, true);
  // For ways (5, node 2), (3, node 4) and inner (4, node 2) the keys run 3, 4, 5, end. A limit of
  // 4 stops at key 5, whose masks hold node 4 and, for the inner set, node 2.
  std::sort(merged.begin(), merged.end());
  SortedWays sorted;
  WayEntry before;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const auto [key, node, is_inner] = merged[i];
    assert(key >= 0 && key < kListEnd);
    sorted.entries[i] = {key, before.before, before.inner_before};
    (is_inner ? before.inner_before : before.before) |= node_bit(node);
  }
  sorted.entries[merged.size()] = {kListEnd, before.before, before.inner_before};
  return sorted;
}

WaysOn ways_on(const RouteGraph& graph, const std::vector<TargetDistances>& avoiding, bool leaves) {
  WaysOn ways;
  std::vector<std::pair<Cost, int>> behind;
  std::vector<std::pair<Cost, int>> ahead;
  std::vector<std::pair<Cost, int>> inner_behind;
  std::vector<std::pair<Cost, int>> inner_ahead;
  for (int node = 1; node < graph.n; ++node) {
    const TargetDistances& to_target = avoiding[at(node)];
    behind.clear();
    ahead.clear();
    inner_behind.clear();
    inner_ahead.clear();
    for (NodeSet rest = graph.neighbours[at(node)]; rest != 0; rest &= rest - 1) {
      const int c = std::countr_zero(rest);
      const Cost w = graph.weight[at(node)][at(c)];
      // A neighbour cut off from the target gets a key of at least kNoRoute, too far for a route
      // yet below kListEnd.
      behind.emplace_back(w + to_target.full[at(c)], c);
      ahead.emplace_back(std::min(w / 2 + to_target.full[at(c)], w + to_target.halved[at(c)]), c);
      if (c == graph.n) continue;
      if (!leaves) {  // every way on inner
        // Key 0 passes every limit that is not negative, so no way on is taken for a leaf.
        inner_behind.emplace_back(0, c);
        inner_ahead.emplace_back(0, c);
        continue;
      }
      // Beyond c: a first edge c-d to a node d other than the target, node 1
      // and this node, then a walk avoiding c and node 1.
      Cost full = kNoRoute;
      Cost halved = kNoRoute;
      const TargetDistances& from_d = avoiding[at(c)];
      for (NodeSet on = graph.neighbours[at(c)] & ~(node_bit(graph.n) | node_bit(1) | node_bit(node)); on != 0;
           on &= on - 1) {
        const int d = std::countr_zero(on);
        const Cost x = graph.weight[at(c)][at(d)];
        full = std::min(full, x + from_d.full[at(d)]);
        halved = std::min({halved, x / 2 + from_d.full[at(d)], x + from_d.halved[at(d)]});
      }
      inner_behind.emplace_back(w + std::min(full, kNoRoute), c);
      // With w = 6, c-d = 4 and d-n = 8, full is 12 and halved is min(2 + 8, 4 + 4) = 8, so the
      // key behind is 18 and the one ahead min(3 + 12, 6 + 8) = 14.
      inner_ahead.emplace_back(std::min({w / 2 + full, w + halved, kNoRoute}), c);
    }
    NodeWays& lists = ways[at(node)];
    lists.behind = sorted_ways(behind, inner_behind);
    lists.ahead = sorted_ways(ahead, inner_ahead);
  }
  return ways;
}

Cost heaviest_route_bound(const RouteGraph& graph) {
  std::vector<Weight> weights;
  for (int x = 1; x <= graph.n; ++x) {
    for (int y = x + 1; y <= graph.n; ++y) {
      if (graph.has_edge(x, y)) weights.push_back(graph.weight[at(x)][at(y)]);
    }
  }
  std::sort(weights.begin(), weights.end(), std::greater<>());
  Cost bound = 0;
  // A simple route has at most n - 1 edges: with n = 3 and weights 5, 4, 2 the bound is 9. With
  // fewer edges than that, all are added.
  for (std::size_t i = 0; i < weights.size() && i + 1 < at(graph.n); ++i) bound += weights[i];
  return bound;
}

RouteBounds::RouteBounds(const RouteGraph& route_graph) : graph(route_graph) {
  // Bit 0 stays clear, as nodes count from 1: n = 3 gives binary 1110.
  nodes = route_graph.n < 1 ? 0 : ((NodeSet{1} << route_graph.n) - 1) << 1;
  to_target = target_distances(route_graph);
  ways = ways_on(route_graph, std::vector<TargetDistances>(kTableSize, to_target), false);
}

void RouteBounds::tighten() {
  if (tight) return;
  std::vector<TargetDistances> avoiding(kTableSize);
  // The target's slot is left unfilled; ways_on reads none for it, neither as the node walked from
  // nor as a neighbour.
  for (int v = 1; v < graph.n; ++v) avoiding[at(v)] = target_distances(graph, node_bit(1) | node_bit(v));
  ways = ways_on(graph, avoiding, true);
  tight = true;
}

}  // namespace priced_routes
