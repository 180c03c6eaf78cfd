#include "frontier/frontier_engine.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "frontier/frontier_backward.h"
#include "frontier/frontier_forward.h"
#include "frontier/frontier_layers.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "kit/threads.h"
#include "model/cost_list.h"
#include "model/frontier_plan.h"

namespace priced_routes {

namespace {

// What a run of the frontier engine finds.
struct FrontierOutcome {
  WideCount count;
  CostList costs;
};

// One run on a team of `team_threads`: the plan, its states, their least
// costs of completion, then the forward pass; priced routes with their
// costs, or unpriced routes counted alone. None when the plan is too wide,
// the budget runs out or the deadline passes.
std::optional<FrontierOutcome> run_frontier_on(const FrontierPlan& plan, bool priced, std::int32_t k,
                                               const FrontierOptions& options, unsigned team_threads,
                                               FrontierStats& stats) {
  stats = {};
  std::optional<FrontierOutcome> outcome;
  MemoryBudget budget(options.memory_budget);
  PhaseProgress progress(options.progress);
  // Rough shares of a run's time, from runs on grids and king grids: every
  // part is linear in the states when counting, while cost lists make the
  // forward pass nearly all of it.
  const bool lists = priced && k >= 1;
  const std::array<double, 3> shares = lists ? std::array{0.05, 0.05, 0.9} : std::array{0.4, 0.2, 0.4};
  ThreadTeam team(team_threads);
  const LayerThreads threads{&team, options.serial_states};
  const Deadline* deadline = options.deadline;
  auto started = std::chrono::steady_clock::now();
  const auto lap = [&started] {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - started).count();
    started = now;
    return seconds;
  };
  if (plan.width <= kMaxFrontierWidth && !passed(deadline)) {
    const std::uint32_t payloads = priced ? 2 : 1;
    progress.begin(shares[0]);
    SharedBudget shared(budget);  // the layers' own: the passes after them count the layers' bytes themselves
    if (const std::optional<FrontierLayers> layers =
            build_frontier_layers(plan, shared, {payloads * sizeof(Cost), threads, deadline})) {
      stats.total_states = layers->total_states();
      stats.build_seconds = lap();
      progress.begin(shares[1]);
      if (const std::optional<std::vector<Cost>> least =
              least_completion_costs(plan, *layers, payloads, budget, threads, deadline, progress)) {
        stats.backward_seconds = lap();
        progress.begin(shares[2]);
        ForwardPass pass(plan, *layers, *least, priced, k, budget, threads, deadline, progress);
        if (pass.run()) outcome = FrontierOutcome{pass.count(), pass.costs()};
        stats.forward_seconds = lap();
        stats.list_entries = pass.entries();
      }
    }
  }
  if (outcome) progress.done();
  stats.peak_bytes = budget.peak();
  return outcome;
}

// run_frontier_on() on the threads asked for; then, if that ran out of
// memory, on one thread, which holds less (no per-thread buffers): threads
// never cost an answer that one thread finds within the budget.
std::optional<FrontierOutcome> run_frontier(const FrontierPlan& plan, bool priced, std::int32_t k,
                                            const FrontierOptions& options) {
  const unsigned threads = threads_to_use(options.threads);
  FrontierStats stats;
  std::optional<FrontierOutcome> outcome = run_frontier_on(plan, priced, k, options, threads, stats);
  if (!outcome && threads > 1 && plan.width <= kMaxFrontierWidth && !passed(options.deadline) &&
      stats.peak_bytes > options.memory_budget) {
    outcome = run_frontier_on(plan, priced, k, options, 1, stats);
  }
  if (options.stats != nullptr) *options.stats = stats;
  return outcome;
}

}  // namespace

std::optional<Answer> frontier_answer(const PreparedNetwork& network, std::int32_t k, const FrontierOptions& options) {
  std::optional<FrontierOutcome> outcome = run_frontier(network.frontier_plan(), true, k, options);
  if (!outcome) return std::nullopt;
  return Answer{outcome->count, cost_at_rank(outcome->costs, k)};
}

std::optional<WideCount> frontier_route_count(const PreparedNetwork& network, const FrontierOptions& options) {
  std::optional<FrontierOutcome> outcome = run_frontier(network.frontier_plan(), false, 0, options);
  if (!outcome) return std::nullopt;
  return outcome->count;
}

}  // namespace priced_routes
