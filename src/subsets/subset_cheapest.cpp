/*
 * Finds the cost of the cheapest route from node 1 to n with one edge at half weight, by dynamic
 * programming over sets of inner nodes, one layer per set size. Each state, a set and the node its
 * route ends at, holds two costs: no edge halved yet, and one already halved. Each layer builds on
 * the one before, and its ranges share the bound best, which drops states that cannot improve on
 * it.
 */
#include "subsets/subset_cheapest.h"

#include <algorithm>
#include <atomic>

#include "subsets/layer_pair.h"

namespace priced_routes {

namespace {

// Lowers `best` to `cost` if that is lower.
void lower_to(std::atomic<Cost>& best, Cost cost) {
  // A failed exchange reloads seen, so the loop ends once another thread has stored a cost no
  // higher.
  Cost seen = best.load(std::memory_order_relaxed);
  while (cost < seen && !best.compare_exchange_weak(seen, cost, std::memory_order_relaxed)) {
  }
}

}  // namespace

double cheapest_pass_bytes(int m) {
  return most_of_two_layers(m, [&](int t) { return 2.0 * sizeof(Cost) * static_cast<double>(layer_states(m, t)); });
}

// Layout: cheapest[payload_index(state_index(rank(T), t, position of u), h)],
// kUnbounded when no route (or none kept).
std::optional<Cost> cheapest_priced_route(const SubsetGraph& graph, MemoryBudget& budget, LayerRunner& runner,
                                          const PhaseProgress& progress) {
  const int m = graph.m;
  const std::array<std::array<Cost, 2>, kMaxNode> rest = cheapest_completions(graph);
  // Still kUnbounded at the end if no route exists, which differs from nullopt, a pass cut short.
  std::atomic<Cost> best = graph.direct ? *graph.direct / 2 : kUnbounded;
  LayerPair<Cost> cheapest;
  for (int t = 1; t <= m; ++t) {
    if (!cheapest.advance(2 * layer_states(m, t), budget, [&] { return cheapest.bytes(); })) return std::nullopt;
    const Cost* read = cheapest.read.get();
    Cost* next = cheapest.next.get();
    std::atomic<bool> kept = false;
    const bool finished = runner.run(m, t, [&](unsigned, std::uint64_t, std::uint64_t first, std::uint64_t end) {
      bool any = false;
      for_each_state(m, t, first, end, [&](const LayerState& state) {
        const int u = state.node;
        Cost full = kUnbounded;
        Cost half = kUnbounded;
        if (t == 1 && holds(graph.from_start, u)) {  // by the edge 1-u
          full = graph.start_weight[at(u)];
          half = full / 2;
        }
        state.for_each_way_in(graph.neighbours[at(u)], [&](int v, std::size_t from) {
          const Cost* ways = read + payload_index(from, 0);
          const Cost w = graph.weight[at(v)][at(u)];
          if (ways[0] < kUnbounded) {
            full = std::min(full, ways[0] + w);
            half = std::min(half, ways[0] + w / 2);
          }
          // The half is already spent on this way in, so the edge costs its whole weight.
          if (ways[1] < kUnbounded) half = std::min(half, ways[1] + w);
        });
        // A stale bound is only too high, as best never rises, so it drops too little, never too
        // much. Ties go too: with best at 10, a cost of 6 with 4 still to pay is dropped.
        const Cost bound = best.load(std::memory_order_relaxed);
        if (full < kUnbounded && full + rest[at(u)][0] >= bound) full = kUnbounded;
        if (half < kUnbounded && half + rest[at(u)][1] >= bound) half = kUnbounded;
        next[payload_index(state.index, 0)] = full;
        next[payload_index(state.index, 1)] = half;
        any = any || full < kUnbounded || half < kUnbounded;
        if (holds(graph.to_target, u)) {
          const Cost w = graph.target_weight[at(u)];
          if (half < kUnbounded) lower_to(best, half + w);
          if (full < kUnbounded) lower_to(best, full + w / 2);
        }
        return true;
      });
      if (any) kept.store(true, std::memory_order_relaxed);
      return true;
    });
    if (!finished) return std::nullopt;
    // Later layers grow only from kept states, so an empty layer counts as the last, m.
    progress.advance(share_after_layer(m, kept.load() ? t : m));
    if (!kept.load()) break;
  }
  return best.load();
}

}  // namespace priced_routes
