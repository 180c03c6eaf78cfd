/*
 * Turns a chosen engine into a run, either on this process alone or shared by the ranks of a job.
 * spread_answer is the way in: it picks between a solo job and the Spreader, and both paths end in
 * run_spread_share, so the engines are called in one place with the job as the only difference.
 * Ranks other than 0 call run_spread_share themselves, with the SpreadRun they were told.
 */
#include "choice/spreading.h"

#include <chrono>

#include "frontier/frontier_counter.h"
#include "subsets/node_set_counter.h"
#include "walk/listing_engine.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

// Must agree with the cases of run_spread_share: an engine accepted here without a case there
// would be told to every rank and give no answer on each.
bool spreads_over_ranks(Engine engine) {
  return engine == Engine::node_sets || engine == Engine::frontier_counter || engine == Engine::listing ||
         engine == Engine::threshold;
}

bool cluster_would_share(std::string_view stage) {
  return stage.starts_with(kNodeSetStagePrefix) || stage == kFrontierCounterStage ||
         stage.starts_with(kListingStagePrefix) || stage == kThresholdStage;
}

std::optional<Deadline> spread_deadline(const SpreadRun& run) {
  // Zero is still an allowance, one used up at once; only a negative value means no deadline.
  if (run.seconds_left < 0) return std::nullopt;
  return Deadline::after(run.seconds_left);
}

std::optional<Answer> run_spread_share(const PreparedNetwork& network, const SpreadRun& run, Job& job,
                                       const Deadline* deadline, ProgressSink* progress) {
  std::optional<WideCount> count;
  switch (run.engine) {
    // The two counters leave `count` for the shared return below and take no k. Of the four
    // engines only the frontier counter is handed the run's memory budget.
    case Engine::node_sets:
      count = node_set_count(network, {.threads = run.threads, .deadline = deadline, .progress = progress, .job = &job});
      break;
    case Engine::frontier_counter:
      count = frontier_counter_count(network, {.threads = run.threads,
                                               .memory_budget = run.memory_budget,
                                               .deadline = deadline,
                                               .progress = progress,
                                               .job = &job});
      break;
    case Engine::listing:
      // Listing returns directly because its answer can already hold the k-th cost beside the
      // count, which the return after the switch would drop.
      return listing_answer(network, run.k,
                            {.threads = run.threads, .serial_steps = 0, .progress = progress, .deadline = deadline, .job = &job});
    case Engine::threshold: {
      const std::optional<RankedCost> ranked =
          threshold_kth(network, run.k, {.threads = run.threads, .progress = progress, .deadline = deadline, .job = &job});
      if (!ranked) return std::nullopt;
      return Answer{WideCount(0), ranked->kth};
    }
    default:
      // An engine that does not spread never reaches the other ranks.
      return std::nullopt;
  }
  // An engine that gave up passes on as no answer, which keeps it distinct from a count of zero.
  if (!count) return std::nullopt;
  return Answer{*count, std::nullopt};
}

std::optional<Answer> spread_answer(const PreparedNetwork& network, const SpreadRun& run, Spreader* spreader,
                                    const Deadline* deadline, ProgressSink* progress) {
  if (spreader == nullptr || !spreads_over_ranks(run.engine)) {
    return run_spread_share(network, run, solo_job(), deadline, progress);
  }
  // The lambda holds references to this call's arguments, so the Spreader must run it before
  // spread returns and not keep it.
  return spreader->spread(run, [&](Job& job) { return run_spread_share(network, run, job, deadline, progress); });
}

}  // namespace priced_routes
