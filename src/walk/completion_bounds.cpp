#include "walk/completion_bounds.h"

#include <bit>
#include <cstddef>
#include <functional>
#include <vector>

namespace priced_routes {

TargetDistances target_distances(const RouteGraph& graph, NodeSet removed) {
  std::array<std::array<Cost, kTableSize>, 2> distance{};
  for (auto& layer : distance) layer.fill(kNoRoute);
  std::array<NodeSet, 2> settled{};
  auto relax = [](Cost& slot, Cost value) { slot = std::min(slot, value); };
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
        relax(distance[1][at(from)], here + w / 2);
      } else {
        relax(distance[1][at(from)], here + w);
      }
    }
  }
  return {distance[0], distance[1]};
}

namespace {

// An entry of a sorted list of ways on: key << 6 | node, keys capped below 2^57.
std::uint64_t way_entry(Cost key, int node) {
  constexpr Cost kKeyCap = (Cost{1} << 57) - 1;
  return (static_cast<std::uint64_t>(key < kKeyCap ? key : kKeyCap) << 6) | static_cast<std::uint64_t>(node);
}

// Sorts the list's `count` entries and ends them with kListEnd.
void sort_front(std::array<std::uint64_t, kTableSize>& list, std::size_t count) {
  std::sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
  list[count] = kListEnd;
}

}  // namespace

WaysOn ways_on(const RouteGraph& graph, const std::vector<TargetDistances>& avoiding, bool leaves) {
  WaysOn ways;
  for (int node = 1; node < graph.n; ++node) {
    const TargetDistances& to_target = avoiding[at(node)];
    std::size_t count = 0;
    std::size_t inner = 0;
    for (NodeSet rest = graph.neighbours[at(node)]; rest != 0; rest &= rest - 1, ++count) {
      const int c = std::countr_zero(rest);
      const Cost w = graph.weight[at(node)][at(c)];
      ways.behind[at(node)][count] = way_entry(w + to_target.full[at(c)], c);
      ways.ahead[at(node)][count] = way_entry(std::min(w / 2 + to_target.full[at(c)], w + to_target.halved[at(c)]), c);
      if (c == graph.n) continue;
      if (!leaves) {  // every way on inner
        ways.inner_behind[at(node)][inner] = way_entry(0, c);
        ways.inner_ahead[at(node)][inner] = way_entry(0, c);
        ++inner;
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
      ways.inner_behind[at(node)][inner] = way_entry(w + std::min(full, kNoRoute), c);
      ways.inner_ahead[at(node)][inner] = way_entry(std::min({w / 2 + full, w + halved, kNoRoute}), c);
      ++inner;
    }
    sort_front(ways.behind[at(node)], count);
    sort_front(ways.ahead[at(node)], count);
    sort_front(ways.inner_behind[at(node)], inner);
    sort_front(ways.inner_ahead[at(node)], inner);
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
  for (std::size_t i = 0; i < weights.size() && i + 1 < at(graph.n); ++i) bound += weights[i];
  return bound;
}

RouteBounds::RouteBounds(const RouteGraph& route_graph) : graph(route_graph) {
  nodes = route_graph.n < 1 ? 0 : ((NodeSet{1} << route_graph.n) - 1) << 1;
  to_target = target_distances(route_graph);
  ways = ways_on(route_graph, std::vector<TargetDistances>(kTableSize, to_target), false);
}

void RouteBounds::tighten() {
  if (tight) return;
  std::vector<TargetDistances> avoiding(kTableSize);
  for (int v = 1; v < graph.n; ++v) avoiding[at(v)] = target_distances(graph, node_bit(1) | node_bit(v));
  ways = ways_on(graph, avoiding, true);
  tight = true;
}

}  // namespace priced_routes
