#include "symmetry/twin_classes.h"

#include <bit>

namespace priced_routes {

namespace {

// The classes the count steps into from class a: those joined to it, and a
// itself when its nodes are joined among themselves.
std::uint64_t next_classes(const TwinClass& from, std::size_t a) {
  return from.joined | (from.clique ? std::uint64_t{1} << a : 0);
}

// The steps of the programme: every state with one step per class it may step into.
double twin_class_steps(const std::vector<TwinClass>& classes) {
  if (classes.empty()) return 0;
  const double radix_states = twin_class_states(classes) / static_cast<double>(classes.size());
  double steps = 0;
  for (std::size_t a = 0; a < classes.size(); ++a) {
    steps += radix_states * (1 + std::popcount(next_classes(classes[a], a)));
  }
  return steps;
}

}  // namespace

std::vector<TwinClass> twin_classes(const RouteGraph& graph) {
  std::vector<TwinClass> classes;
  std::vector<int> first_nodes;  // each class's least node, whose neighbours stand for the class's
  for (int x = 2; x < graph.n; ++x) {
    const NodeSet around_x = graph.neighbours[at(x)];
    if (around_x == 0) continue;
    std::size_t c = 0;
    while (c < classes.size()) {
      const int r = first_nodes[c];
      if ((around_x & ~node_bit(r)) == (graph.neighbours[at(r)] & ~node_bit(x))) break;
      ++c;
    }
    if (c == classes.size()) {
      classes.push_back({});
      first_nodes.push_back(x);
    } else {
      classes[c].clique = graph.has_edge(x, first_nodes[c]);
    }
    classes[c].nodes |= node_bit(x);
    ++classes[c].size;
  }
  for (std::size_t c = 0; c < classes.size(); ++c) {
    const int r = first_nodes[c];
    classes[c].from_start = graph.has_edge(r, 1);
    classes[c].to_target = graph.has_edge(r, graph.n);
    for (std::size_t d = 0; d < classes.size(); ++d) {
      if (d != c && graph.has_edge(r, first_nodes[d])) classes[c].joined |= std::uint64_t{1} << d;
    }
  }
  return classes;
}

double twin_class_states(const std::vector<TwinClass>& classes) {
  double states = static_cast<double>(classes.size());
  for (const TwinClass& twin_class : classes) states *= twin_class.size + 1;
  return states;
}

std::optional<WideCount> twin_class_count(const PreparedNetwork& network, const TwinClassOptions& options) {
  const RouteGraph& graph = network.graph();
  if (graph.n < 2) return WideCount(0);
  const std::vector<TwinClass> classes = twin_classes(graph);
  if (twin_class_states(classes) > static_cast<double>(options.max_states)) return std::nullopt;
  const std::size_t class_count = classes.size();
  std::vector<std::size_t> stride(class_count);  // the index step of one more node of each class
  std::size_t radix_states = 1;
  for (std::size_t c = 0; c < class_count; ++c) {
    stride[c] = radix_states;
    radix_states *= at(classes[c].size) + 1;
  }
  MemoryBudget budget(options.memory_budget);
  if (!budget.allows(radix_states * class_count * sizeof(WideCount))) return std::nullopt;
  // ways[i * class_count + a]: the partial routes with the used counts of
  // mixed-radix index i whose last node lies in class a.
  std::vector<WideCount> ways(radix_states * class_count);
  for (std::size_t b = 0; b < class_count; ++b) {
    if (classes[b].from_start) ways[stride[b] * class_count + b] = WideCount(at(classes[b].size));
  }
  WideCount total(graph.has_edge(1, graph.n) ? 1 : 0);
  std::vector<int> used(class_count, 0);  // the digits of the index i
  std::uint64_t inner_used = 0;           // their sum: the edges of each partial route of i
  constexpr std::size_t kDeadlineStride = 4096;
  for (std::size_t i = 0; i < radix_states; ++i) {
    if (i % kDeadlineStride == 0 && passed(options.deadline)) return std::nullopt;
    for (std::size_t a = 0; a < class_count; ++a) {
      const WideCount routes = ways[i * class_count + a];
      if (routes == WideCount(0)) continue;
      if (classes[a].to_target) {
        WideCount priced = routes;
        priced *= inner_used + 1;
        total += priced;
      }
      for (std::uint64_t rest = next_classes(classes[a], a); rest != 0; rest &= rest - 1) {
        const auto b = static_cast<std::size_t>(std::countr_zero(rest));
        const int unused = classes[b].size - used[b];
        if (unused == 0) continue;
        WideCount stepped = routes;
        stepped *= at(unused);
        ways[(i + stride[b]) * class_count + b] += stepped;
      }
    }
    for (std::size_t c = 0; c < class_count; ++c) {
      ++inner_used;
      if (++used[c] <= classes[c].size) break;
      inner_used -= at(used[c]);
      used[c] = 0;
    }
  }
  return total;
}

Estimate twin_class_estimate(const PreparedNetwork& network, const TwinClassOptions& options) {
  const std::vector<TwinClass> classes = twin_classes(network.graph());
  const double states = twin_class_states(classes);
  const double bytes = states * sizeof(WideCount);
  if (states > static_cast<double>(options.max_states) || bytes > static_cast<double>(options.memory_budget)) {
    return kCannot;
  }
  return {.seconds = twin_class_steps(classes) / kTwinClassRates.steps_per_second, .bytes = bytes};
}

}  // namespace priced_routes
