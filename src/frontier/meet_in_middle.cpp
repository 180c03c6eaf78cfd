#include "frontier/meet_in_middle.h"

#include <algorithm>
#include <cmath>

#include "frontier/meet_layers.h"
#include "frontier/meet_middle_count.h"
#include "frontier/meet_pass.h"
#include "kit/thread_team.h"
#include "kit/threads.h"
#include "model/cost_list.h"

namespace priced_routes {

namespace meet {

namespace {

// Passes doubling blindly until one counts this many routes.
constexpr std::uint64_t kPowerLawCount = 256;
// A pass past the budget is tried nearer while that is this much farther than the last that fit.
constexpr double kMeetLeastGrowth = 1.02;

// The k-th cost by passes at growing thresholds, then bisection over the
// lists of the first pass that holds k.
std::optional<RankedCost> rank(const PreparedNetwork& network, std::int32_t k, ThreadTeam& team,
                               MemoryBudget& memory, const MeetInMiddleOptions& options, MeetInMiddleStats& stats) {
  const FrontierPlan& plan = network.frontier_plan();
  SharedBudget budget(memory);
  std::optional<StateGraph> graph = build_layers(plan, budget, {&team, kMeetSerialStates}, options.deadline);
  if (!graph) return std::nullopt;
  find_least_costs(plan, *graph);
  stats.states = graph->built.total_states();
  const Cost cheapest = graph->layers[0].least_completion[0];
  if (cheapest >= kNoCost) return RankedCost{};
  Cost heaviest = 0;  // no route costs more than all the weights
  for (const FrontierStep& step : plan.steps) heaviest += step.weight;
  const Run run{plan, *graph, team, std::max<std::size_t>(options.slice_entries, 1), budget, options.deadline, stats.entries};
  Cost below = cheapest - 1;  // fewer than k routes cost at most this
  Cost distance = 0;
  for (;;) {
    const Cost limit = std::min(heaviest, cheapest + distance);
    ++stats.passes;
    const std::optional<Meeting> meeting = meet(run, limit);
    if (!meeting) {
      // Past the budget: a nearer threshold holds fewer, while it is nearer by enough.
      const Cost reached_distance = below - cheapest;
      const Cost nearer = static_cast<Cost>(std::sqrt(static_cast<double>(std::max<Cost>(reached_distance, 1)) *
                                                      static_cast<double>(limit - cheapest)));
      if (passed(options.deadline) || reached_distance < 1 ||
          static_cast<double>(nearer) < kMeetLeastGrowth * static_cast<double>(reached_distance)) {
        return std::nullopt;
      }
      distance = nearer;
      continue;
    }
    stats.middle_layer = static_cast<int>(meeting->layer);
    stats.middle_entries = meeting->forward.entries() + meeting->backward.entries();
    const MiddleCount count(meeting->forward, meeting->backward, meeting->completed, team, run.slice_entries, budget);
    if (!count.ready()) return std::nullopt;
    const std::uint64_t reached = count.at_most(limit);
    const auto wanted = static_cast<std::uint64_t>(k);
    if (reached >= wanted) {
      Cost high = limit;
      while (high - below > 1) {
        if (passed(options.deadline)) return std::nullopt;
        const Cost middle = below + (high - below) / 2;
        (count.at_most(middle) >= wanted ? high : below) = middle;
      }
      return RankedCost{high};
    }
    if (limit >= heaviest) return RankedCost{};
    below = limit;
    double factor = 2;
    if (reached >= kPowerLawCount && distance >= 2) {
      const std::uint64_t half = count.at_most(cheapest + distance / 2);
      if (half > 0 && half < reached) {
        const double exponent = std::log(static_cast<double>(reached) / static_cast<double>(half)) /
                                std::log(static_cast<double>(distance) / static_cast<double>(distance / 2));
        factor = std::clamp(std::pow(kMeetAim * static_cast<double>(k) / static_cast<double>(reached), 1 / exponent),
                            1.0, 2.0);
      }
    }
    distance = std::max(distance + 1, static_cast<Cost>(std::ceil(static_cast<double>(distance) * factor)));
  }
}

}  // namespace

}  // namespace meet

std::optional<RankedCost> meet_in_middle_kth(const PreparedNetwork& network, std::int32_t k,
                                             const MeetInMiddleOptions& options) {
  MeetInMiddleStats stats;
  MemoryBudget memory(options.memory_budget);
  std::optional<RankedCost> ranked;
  const FrontierPlan& plan = network.frontier_plan();
  const unsigned threads = threads_to_use(options.threads);
  if (k < 1 || (options.known_count && static_cast<std::uint64_t>(k) > *options.known_count) || plan.steps.empty()) {
    ranked = RankedCost{};
  } else if (plan.width <= kMaxFrontierWidth) {
    ThreadTeam team(threads);
    ranked = meet::rank(network, k, team, memory, options, stats);
  }
  stats.peak_bytes = memory.peak();
  if (options.stats != nullptr) *options.stats = stats;
  return ranked;
}

// A short run of the engine itself at a small rank, scaled to k.
Estimate meet_in_middle_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                                 std::size_t memory_budget) {
  if (network.frontier_plan().width > kMaxFrontierWidth) return kCannot;
  const MeetInMiddleRates& rates = kMeetInMiddleRates;
  const std::int32_t rank = std::clamp(k, 1, rates.sample_rank);
  MeetInMiddleStats stats;
  const Deadline deadline = Deadline::after(rates.sample_seconds);
  if (!meet_in_middle_kth(network, rank, {.threads = 1, .memory_budget = memory_budget, .deadline = &deadline, .stats = &stats})) {
    return kCannot;
  }
  const double ratio = static_cast<double>(std::max(k, 1)) / rank;
  const double scale = std::sqrt(ratio);
  const double entries = static_cast<double>(stats.entries) * std::pow(ratio, rates.work_growth);
  const double spread = thread_spread(std::max(threads, 1u), rates.thread_share);
  const double bytes = static_cast<double>(stats.peak_bytes) +
                       static_cast<double>(stats.middle_entries) * (scale - 1) * 2 * sizeof(CostCount);
  return {entries / (rates.entries_per_second * spread), bytes, false};
}

}  // namespace priced_routes
