#include "walk/route_prefixes.h"

#include <algorithm>
#include <bit>
#include <queue>
#include <utility>

namespace priced_routes {

namespace {

// The cut into prefixes extends at most this many times the prefixes wanted,
// so that a narrow, deep tree is not expanded whole.
constexpr std::size_t kMostExpansionsPerPrefix = 16;
// Networks of at least this mean degree are cut by room below the cut, not by depth.
constexpr int kDenseMeanDegree = 16;
constexpr int kPrefixWeightWalks = 8;  // per prefix: 4096 prefixes take some 50 ms at 49 nodes

}  // namespace

Prefix Prefix::root() {
  Prefix prefix;
  prefix.nodes[0] = 1;
  prefix.length = 1;
  return prefix;
}

PrefixState state_of(const RouteGraph& graph, const Prefix& prefix) {
  PrefixState state{0, 0, node_bit(prefix.nodes[0])};
  for (std::size_t i = 1; i < prefix.length; ++i) {
    const Weight w = graph.weight[prefix.nodes[i - 1]][prefix.nodes[i]];
    state.sum += w;
    state.best_saving = std::max<Cost>(state.best_saving, w - w / 2);
    state.visited |= node_bit(prefix.nodes[i]);
  }
  return state;
}

// Cuts the search tree into about `wanted` subtrees: prefixes are extended
// one at a time, each replaced by its live one-step extensions whose
// cheapest completion lies at or below `cut`, until there are enough or every
// prefix ends at the target. The shallowest is extended first, except on
// dense networks under a cut: there a prefix's first steps alone make
// thousands, their depth says little of what they hold, and the one of the
// cheapest completion, with the most room below the cut, holds the most
// routes. Extended by depth there, a few prefixes of cheap beginnings
// would hold most of a pass (on complete 49 half of a pass in 15 of 4096),
// the threads would wait on them and a pass stopped early would sample
// them poorly; extended by room on sparse ones, the deep cheap prefixes
// are split while shallow ones hold long routes (king 4x10 ran slower on
// 15 threads).
std::vector<Prefix> split_routes(const RouteBounds& bounds, std::size_t wanted, Cost cut) {
  const RouteGraph& graph = bounds.graph;
  // (depth or cheapest completion, order of making): the least is extended
  // first; the order made breaks ties, so that the cut does not depend on
  // the heap's layout.
  using Entry = std::pair<std::pair<Cost, std::size_t>, Prefix>;
  auto later = [](const Entry& a, const Entry& b) { return a.first > b.first; };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> open(later);
  const bool by_room = cut < kNoRoute && 2 * graph.edge_count() >= kDenseMeanDegree * graph.n;
  std::size_t made = 0;
  std::vector<Prefix> closed;  // prefixes that end at the target: whole routes
  if (bounds.to_target.halved[1] <= cut) open.push({{0, made++}, Prefix::root()});
  std::size_t expansions = 0;
  while (!open.empty() && open.size() + closed.size() < wanted && expansions++ < kMostExpansionsPerPrefix * wanted) {
    const Prefix prefix = open.top().second;
    open.pop();
    if (prefix.end() == graph.n) {
      closed.push_back(prefix);
      continue;
    }
    const PrefixState state = state_of(graph, prefix);
    const NodeSet unvisited = bounds.nodes & ~state.visited;
    for (NodeSet next = live_among(graph, graph.neighbours[at(prefix.end())] & unvisited, unvisited); next != 0;
         next &= next - 1) {
      const int step = std::countr_zero(next);
      const Weight w = graph.weight[at(prefix.end())][at(step)];
      const Cost bound =
          cheapest_completion(bounds.to_target, step, state.sum + w, std::max<Cost>(state.best_saving, w - w / 2));
      if (bound > cut) continue;
      Prefix child = prefix;
      child.nodes[child.length++] = static_cast<std::uint8_t>(step);
      open.push({{by_room ? bound : Cost{child.length}, made++}, child});
    }
  }
  for (; !open.empty(); open.pop()) closed.push_back(open.top().second);
  return closed;
}

double estimated_routes_below(const RouteGraph& graph, NodeSet nodes, const Prefix& prefix, int walks,
                              std::mt19937_64& random) {
  NodeSet start_visited = 0;
  for (std::size_t i = 0; i < prefix.length; ++i) start_visited |= node_bit(prefix.nodes[i]);
  double total = 0;
  for (int walk = 0; walk < walks; ++walk) {
    NodeSet visited = start_visited;
    double ways = 1;
    int depth = prefix.length - 1;
    for (int node = prefix.end(); node != graph.n; ++depth) {
      // Never empty: the walk only steps to nodes that still reach n.
      NodeSet next = live_among(graph, graph.neighbours[at(node)] & ~visited, nodes & ~visited);
      const int choices = std::popcount(next);
      ways *= choices;
      for (auto skip = std::uniform_int_distribution<int>(0, choices - 1)(random); skip > 0; --skip) next &= next - 1;
      node = std::countr_zero(next);
      visited |= node_bit(node);
    }
    total += ways * depth;
  }
  return total / walks;
}

std::vector<double> prefix_weights(const RouteBounds& bounds, const std::vector<Prefix>& prefixes) {
  std::mt19937_64 random(1);
  std::vector<double> weights;
  weights.reserve(prefixes.size());
  double total = 0;
  for (const Prefix& prefix : prefixes) {
    weights.push_back(estimated_routes_below(bounds.graph, bounds.nodes, prefix, kPrefixWeightWalks, random));
    total += weights.back();
  }
  for (double& weight : weights) weight /= total;
  return weights;
}

}  // namespace priced_routes
