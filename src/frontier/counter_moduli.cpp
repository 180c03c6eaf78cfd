#include "frontier/counter_moduli.h"

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "model/wide_count.h"

namespace priced_routes {

double priced_route_bound(const RouteGraph& graph) {
  int nodes = 0;
  for (int x = 1; x <= graph.n; ++x) nodes += graph.neighbours[at(x)] != 0 ? 1 : 0;
  using Arcs = std::array<std::array<double, kTableSize>, kTableSize>;  // walks ending with the arc x -> y
  std::vector<Arcs> walks(2, Arcs{});
  for (NodeSet rest = graph.neighbours[1]; rest != 0; rest &= rest - 1) walks[0][1][at(std::countr_zero(rest))] = 1;
  double bound = 0;
  for (int length = 1; length < nodes; ++length) {
    const Arcs& now = walks[at(length - 1) % 2];
    Arcs& next = walks[at(length) % 2];
    for (auto& row : next) row.fill(0);
    for (int x = 1; x <= graph.n; ++x) {
      for (NodeSet rest = graph.neighbours[at(x)]; rest != 0; rest &= rest - 1) {
        const int y = std::countr_zero(rest);
        const double count = now[at(x)][at(y)];
        if (count == 0) continue;
        if (y == graph.n) {
          bound += length * count;
          continue;
        }
        for (NodeSet on = graph.neighbours[at(y)] & ~node_bit(x) & ~node_bit(1); on != 0; on &= on - 1) {
          next[at(y)][at(std::countr_zero(on))] += count;
        }
      }
    }
  }
  return bound;
}

std::size_t moduli_for_bound(double bound) {
  // A factor of two above the bound for the rounding of its sums; the
  // product of the first j moduli exceeds 2^(64 + 62.99 (j - 1)).
  const double bits = std::log2(bound + 1) + 1;
  std::size_t moduli = 1;
  while (moduli < kResidueModuli.size() && 64 + 62.99 * static_cast<double>(moduli - 1) < bits) ++moduli;
  return moduli;
}

}  // namespace priced_routes
