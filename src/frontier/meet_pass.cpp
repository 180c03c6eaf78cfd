/*
 * Advances a forward and a backward side, one layer a step, until front equals back. A payload is
 * 2 * state + bit, where bit 1 means the half price is used. Each step makes `next` from runs that
 * view the side's present lists, and only then moves it over them. Routes completing on a forward
 * step go to `completed`, while those completing on a backward step enter the backward lists as
 * single entries. Each list is cut by the other side's least cost alone, so a pair at the meeting
 * layer can still exceed limit.
 */
#include "frontier/meet_pass.h"

namespace priced_routes::meet {

template <class Entry>
std::optional<Meeting<Entry>> meet(const Run<Entry>& run, Cost limit) {
  const std::vector<Layer>& layers = run.graph.layers;
  const std::size_t steps = run.plan.steps.size();
  Lists<Entry> forward(run.spares);
  Lists<Entry> backward(run.spares);
  std::size_t front = 0;
  std::size_t back = steps;
  std::vector<CostCount> completed;
  const Layer& first = layers[0];
  // The empty route starts with its half price unused, and is kept only if its least completion
  // fits the limit.
  if (!forward.make(2, run.team, 1, run.slice_entries, [&](std::size_t q, std::vector<SourceRun<Entry>>& runs) {
        if (q == 0) runs.push_back(one_route<Entry>(0));
        return q == 0 && first.least_completion[0] <= limit ? limit : Cost{-1};
      })) {
    return std::nullopt;
  }
  // The last layer starts with empty lists, since completions enter through kCompletes moves.
  if (!backward.make(2 * layers[steps].states(), run.team, 1, run.slice_entries,
                     [](std::size_t, std::vector<SourceRun<Entry>>&) { return Cost{-1}; })) {
    return std::nullopt;
  }
  while (front < back) {
    if (passed(run.deadline)) return std::nullopt;
    Lists<Entry> next(run.spares);
    if (forward.entries() <= backward.entries()) {
      const Layer& from = layers[front];
      const Successors* moves = run.graph.moves_of(front);
      const Layer& to = layers[front + 1];
      const Cost w = run.plan.steps[front].weight;
      // Gathered before forward is replaced, as these routes reach no state of the next layer.
      // With w = 9, a route whose half price is unused adds 4, the others 9.
      for (std::size_t s = 0; s < from.states(); ++s) {
        if (moves[s].take != kCompletes) continue;
        append_shifted(forward.of(2 * s), w / 2, limit, completed);
        append_shifted(forward.of(2 * s + 1), w, limit, completed);
      }
      const bool made = next.make(2 * to.states(), run.team, run.team.size(), run.slice_entries, [&](std::size_t q, std::vector<SourceRun<Entry>>& runs) {
        const Cost bound = limit - to.least_completion[q];
        if (bound < 0) return bound;
        const std::size_t s = q / 2;
        const std::size_t bit = q % 2;
        // An into value holds 2 * source + taken: 13 is state 6 with the edge taken.
        for (std::uint32_t m = to.into_start[s]; m < to.into_start[s + 1]; ++m) {
          const std::size_t source = to.into[m] / 2;
          const bool taken = to.into[m] % 2 == 1;
          runs.push_back({forward.of(2 * source + bit), taken ? w : 0});
          // Bit 1 is also reached from the source's bit 0, by paying half here.
          if (taken && bit == 1) runs.push_back({forward.of(2 * source), w / 2});
        }
        return bound;
      });
      if (!made) return std::nullopt;
      run.saturated |= next.saturated();
      run.entries += next.entries();
      forward = std::move(next);
      ++front;
      run.layer_done();
    } else {
      const Layer& at = layers[back - 1];
      const Successors* moves = run.graph.moves_of(back - 1);
      const Cost w = run.plan.steps[back - 1].weight;
      const bool made = next.make(2 * at.states(), run.team, run.team.size(), run.slice_entries, [&](std::size_t q, std::vector<SourceRun<Entry>>& runs) {
        const Cost bound = limit - at.least_prefix[q];
        // No route through this payload fits the limit, so it gets no runs.
        if (at.least_completion[q] > bound) return Cost{-1};
        const std::size_t s = q / 2;
        const std::size_t bit = q % 2;
        if (const std::uint32_t t = moves[s].skip; is_state(t)) runs.push_back({backward.of(2 * std::size_t{t} + bit), 0});
        if (const std::uint32_t t = moves[s].take; t == kCompletes) {
          runs.push_back(one_route<Entry>(bit == 1 ? w : w / 2));
        } else if (is_state(t)) {
          runs.push_back({backward.of(2 * std::size_t{t} + bit), w});
          // With the half price unused, paying half here leaves a completion that starts from bit
          // 1.
          if (bit == 0) runs.push_back({backward.of(2 * std::size_t{t} + 1), w / 2});
        }
        return bound;
      });
      if (!made) return std::nullopt;
      run.saturated |= next.saturated();
      run.entries += next.entries();
      backward = std::move(next);
      --back;
      run.layer_done();
    }
  }
  return Meeting<Entry>{std::move(forward), std::move(backward), std::move(completed), front};
}

template std::optional<Meeting<CostCount>> meet(const Run<CostCount>& run, Cost limit);
template std::optional<Meeting<NarrowCostCount>> meet(const Run<NarrowCostCount>& run, Cost limit);

}  // namespace priced_routes::meet
