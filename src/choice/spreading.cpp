#include "choice/spreading.h"

#include <chrono>

#include "frontier/frontier_counter.h"
#include "subsets/node_set_counter.h"

namespace priced_routes {

bool spreads_over_ranks(Engine engine) { return engine == Engine::node_sets || engine == Engine::frontier_counter; }

bool cluster_would_share(std::string_view stage) {
  return stage.starts_with(kNodeSetStagePrefix) || stage == kFrontierCounterStage;
}

std::optional<Deadline> spread_deadline(const SpreadRun& run) {
  if (run.seconds_left < 0) return std::nullopt;
  return Deadline::after(run.seconds_left);
}

std::optional<WideCount> run_spread_share(const PreparedNetwork& network, const SpreadRun& run, Job& job,
                                          const Deadline* deadline, ProgressSink* progress) {
  switch (run.engine) {
    case Engine::node_sets:
      return node_set_count(network, {.threads = run.threads, .deadline = deadline, .progress = progress, .job = &job});
    case Engine::frontier_counter:
      return frontier_counter_count(network, {.threads = run.threads,
                                              .memory_budget = run.memory_budget,
                                              .deadline = deadline,
                                              .progress = progress,
                                              .job = &job});
    default:
      // An engine that does not spread never reaches the other ranks.
      return std::nullopt;
  }
}

std::optional<WideCount> spread_count(const PreparedNetwork& network, const SpreadRun& run, Spreader* spreader,
                                      const Deadline* deadline, ProgressSink* progress) {
  if (spreader == nullptr || !spreads_over_ranks(run.engine)) {
    return run_spread_share(network, run, solo_job(), deadline, progress);
  }
  return spreader->spread(run, [&](Job& job) { return run_spread_share(network, run, job, deadline, progress); });
}

}  // namespace priced_routes
