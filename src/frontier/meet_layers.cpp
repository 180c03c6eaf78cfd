/*
 * Builds the state graph in two steps that must run in order. build_layers takes the states and
 * outgoing moves from the shared builder, inverts the moves layer by layer and sizes the cost
 * arrays, with one starting cost set. find_least_costs then relaxes those arrays, once from the
 * first layer on and once from the last layer back. Running out of budget or of the builder's
 * limits gives no graph at all.
 */
#include "frontier/meet_layers.h"

#include <algorithm>

namespace priced_routes::meet {

std::optional<StateGraph> build_layers(const FrontierPlan& plan, SharedBudget& budget, const LayerThreads& threads,
                                       const Deadline* deadline) {
  std::optional<FrontierLayers> built = build_frontier_layers(plan, budget, {.threads = threads, .deadline = deadline});
  if (!built) return std::nullopt;
  StateGraph graph{std::move(*built), std::vector<Layer>(plan.steps.size() + 1)};
  std::vector<Layer>& layers = graph.layers;
  // Per state, the least costs and the moves in: 40 bytes and 4 a move.
  for (std::size_t i = 0; i + 1 < layers.size(); ++i) {
    const std::size_t states = graph.built.layer_size(i);
    const std::size_t next_states = graph.built.layer_size(i + 1);
    // Asked before the moves are counted: a source state has at most two moves into the next
    // layer, 4 bytes each, so 8 a state bounds `into`.
    if (!budget.grow(next_states * 44 + states * 8)) return std::nullopt;
    Layer& to = layers[i + 1];
    // A counting sort by target: counts go one slot late so that the running sums become starts.
    // Targets with 2, 0 and 1 moves in give 0, 2, 2, 3.
    to.into_start.assign(next_states + 1, 0);
    const Successors* moves = graph.moves_of(i);
    for (std::size_t s = 0; s < states; ++s) {
      if (is_state(moves[s].skip)) ++to.into_start[moves[s].skip + 1];
      if (is_state(moves[s].take)) ++to.into_start[moves[s].take + 1];
    }
    for (std::size_t s = 0; s < next_states; ++s) to.into_start[s + 1] += to.into_start[s];
    to.into.resize(to.into_start.back());
    // The write positions advance in a copy, since into_start must keep the starts.
    std::vector<std::uint32_t> fill(to.into_start.begin(), to.into_start.end() - 1);
    for (std::size_t s = 0; s < states; ++s) {
      const auto source = static_cast<std::uint32_t>(2 * s);
      if (is_state(moves[s].skip)) to.into[fill[moves[s].skip]++] = source;
      if (is_state(moves[s].take)) to.into[fill[moves[s].take]++] = source + 1;
    }
    to.least_prefix.assign(2 * next_states, kNoCost);
    to.least_completion.assign(2 * next_states, kNoCost);
  }
  if (!budget.grow(88)) return std::nullopt;
  layers[0].least_prefix.assign(2, kNoCost);
  layers[0].least_completion.assign(2, kNoCost);
  // The bit starts at 0, so payload 1 of layer 0 stays unreachable.
  layers[0].least_prefix[0] = 0;
  return graph;
}

// The least prefix (forwards) and least completion (backwards) of every payload.
void find_least_costs(const FrontierPlan& plan, StateGraph& graph) {
  std::vector<Layer>& layers = graph.layers;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Cost w = plan.steps[i].weight;
    const Layer& from = layers[i];
    const Successors* moves = graph.moves_of(i);
    std::vector<Cost>& to = layers[i + 1].least_prefix;
    for (std::size_t s = 0; s < from.states(); ++s) {
      const Cost p0 = from.least_prefix[2 * s];
      const Cost p1 = from.least_prefix[2 * s + 1];
      if (const std::uint32_t t = moves[s].skip; is_state(t)) {
        Cost* into = &to[2 * std::size_t{t}];
        into[0] = std::min(into[0], p0);
        into[1] = std::min(into[1], p1);
      }
      if (const std::uint32_t t = moves[s].take; is_state(t)) {
        Cost* into = &to[2 * std::size_t{t}];
        into[0] = std::min(into[0], p0 + w);
        // The bit turns 1 by taking this edge at half price, rounded down: p0 = 10, p1 = 12 and w
        // = 7 give min(19, 13) = 13. An unreachable source only adds to kNoCost and never wins.
        into[1] = std::min({into[1], p1 + w, p0 + w / 2});
      }
    }
  }
  // Runs backwards because each layer reads the finished completions of the next; the last layer
  // keeps kNoCost.
  for (std::size_t i = plan.steps.size(); i-- > 0;) {
    const Cost w = plan.steps[i].weight;
    Layer& from = layers[i];
    const Successors* moves = graph.moves_of(i);
    const std::vector<Cost>& after = layers[i + 1].least_completion;
    for (std::size_t s = 0; s < from.states(); ++s) {
      Cost c0 = kNoCost;
      Cost c1 = kNoCost;
      if (const std::uint32_t t = moves[s].skip; is_state(t)) {
        c0 = after[2 * std::size_t{t}];
        c1 = after[2 * std::size_t{t} + 1];
      }
      if (const std::uint32_t t = moves[s].take; t == kCompletes) {
        // With the bit still 0, the completing edge is the last chance for the half price: w = 7
        // costs 3 here, and 7 once the bit is 1.
        c0 = std::min(c0, w / 2);
        c1 = std::min(c1, w);
      } else if (is_state(t)) {
        c0 = std::min({c0, w + after[2 * std::size_t{t}], w / 2 + after[2 * std::size_t{t} + 1]});
        c1 = std::min(c1, w + after[2 * std::size_t{t} + 1]);
      }
      from.least_completion[2 * s] = std::min(c0, kNoCost);
      from.least_completion[2 * s + 1] = std::min(c1, kNoCost);
    }
  }
}

}  // namespace priced_routes::meet
