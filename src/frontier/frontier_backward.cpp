/*
 * Works out least completion costs by dynamic programming over one flat array that holds the
 * payloads of all layers end to end. The array starts at kNever and is filled from the last step
 * back to the first, so a layer reads only entries of the layer after it, already final. Within a
 * layer each state writes its own entries alone, which lets threads take runs of states without
 * locking.
 */
#include "frontier/frontier_backward.h"

#include <algorithm>

#include "frontier/frontier_payloads.h"

namespace priced_routes {

namespace {

// The least costs of the states first..last - 1 of layer `layer` from those
// of the next (`later`), with the payloads per state known to the compiler
// in the loop over states.
template <std::uint32_t kPayloads>
void least_costs_of_states(const FrontierLayers& graph, std::size_t layer, std::size_t first, std::size_t last,
                           Weight weight, std::span<const Cost> later, std::span<Cost> least) {
  const std::array<Cost, 3> price = move_costs(weight);
  const Successors* successors = graph.successors.data() + graph.layer_begin[layer];
  for (std::size_t state = first; state < last; ++state) {
    for (std::uint32_t h = 0; h < kPayloads; ++h) {
      Cost& best = least[state * kPayloads + h];
      // The first callback handles a move into the next layer and adds that payload's least cost;
      // the second handles a move that ends there, so its price alone is the candidate.
      for_each_move<kPayloads>(
          successors[state], h,
          [&](std::uint32_t to, Move move) { best = std::min(best, cost_after(price[move], later[to])); },
          [&](Move move) { best = std::min(best, price[move]); });
    }
  }
}

}  // namespace

std::optional<std::vector<Cost>> least_completion_costs(const FrontierPlan& plan, const FrontierLayers& graph,
                                                        std::uint32_t payloads, MemoryBudget& budget,
                                                        const LayerThreads& threads, const Deadline* deadline,
                                                        const PhaseProgress& progress) {
  std::vector<Cost> least;
  const std::size_t size = graph.layer_begin.back() * payloads;
  // Reserved before the fill so that assign does not reallocate; the byte count includes the
  // layers because both are held together.
  if (!reserve_within(least, size, budget, [&] { return graph.bytes() + least.capacity() * sizeof(Cost); })) {
    return std::nullopt;
  }
  least.assign(size, kNever);
  const std::span<Cost> all(least);
  for (std::size_t layer = plan.steps.size(); layer-- > 0;) {
    const Weight weight = plan.steps[layer].weight;
    const std::span<const Cost> later = layer_range(all, graph, layer + 1, payloads);
    const std::span<Cost> these = layer_range(all, graph, layer, payloads);
    const std::size_t states = graph.layer_size(layer);
    const auto of_states = [&](std::size_t first, std::size_t last) {
      // `payloads` must be 1 or 2, as any value but 2 runs as 1.
      if (payloads == 2) {
        least_costs_of_states<2>(graph, layer, first, last, weight, later, these);
      } else {
        least_costs_of_states<1>(graph, layer, first, last, weight, later, these);
      }
    };
    const unsigned parts = threads.parts(states);
    if (parts == 1) {
      of_states(0, states);
    } else {
      // Rounded up so a partial run is kept: 2 * kSharedRun + 1 states make 3 runs, and min cuts
      // the last to one state.
      threads.team->share(parts, (states + kSharedRun - 1) / kSharedRun, [&](unsigned, std::size_t run) {
        of_states(run * kSharedRun, std::min(states, (run + 1) * kSharedRun));
      });
    }
    if (passed(deadline)) return std::nullopt;
    progress.advance(states_share(graph, layer, plan.steps.size()));
  }
  return least;
}

}  // namespace priced_routes
