#include "walk/completion_bounds.h"

#include <bit>
#include <cstddef>
#include <functional>
#include <vector>

namespace priced_routes {

TargetDistances target_distances(const RouteGraph& graph) {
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
    for (NodeSet rest = graph.neighbours[at(node)]; rest != 0; rest &= rest - 1) {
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

WaysOn ways_on(const RouteGraph& graph, const TargetDistances& to_target) {
  auto entry = [](Cost key, int node) {
    constexpr Cost kKeyCap = (Cost{1} << 57) - 1;
    return (static_cast<std::uint64_t>(key < kKeyCap ? key : kKeyCap) << 6) | static_cast<std::uint64_t>(node);
  };
  WaysOn ways;
  for (int node = 1; node <= graph.n; ++node) {
    std::size_t count = 0;
    for (NodeSet rest = graph.neighbours[at(node)]; rest != 0; rest &= rest - 1, ++count) {
      const int c = std::countr_zero(rest);
      const Cost w = graph.weight[at(node)][at(c)];
      ways.behind[at(node)][count] = entry(w + to_target.full[at(c)], c);
      ways.ahead[at(node)][count] = entry(std::min(w / 2 + to_target.full[at(c)], w + to_target.halved[at(c)]), c);
    }
    std::sort(ways.behind[at(node)].begin(), ways.behind[at(node)].begin() + static_cast<std::ptrdiff_t>(count));
    std::sort(ways.ahead[at(node)].begin(), ways.ahead[at(node)].begin() + static_cast<std::ptrdiff_t>(count));
    ways.count[at(node)] = static_cast<std::uint8_t>(count);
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
  ways = ways_on(route_graph, to_target);
}

}  // namespace priced_routes
