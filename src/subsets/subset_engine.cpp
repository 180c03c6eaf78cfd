#include "subsets/subset_engine.h"

#include <algorithm>
#include <limits>

#include "kit/thread_team.h"
#include "kit/threads.h"
#include "subsets/layer_runner.h"
#include "subsets/list_ranking.h"
#include "subsets/subset_cheapest.h"
#include "subsets/subset_count.h"
#include "subsets/subset_estimate.h"
#include "subsets/subset_graph.h"

namespace priced_routes {

namespace {

// Whether `bytes` fit the budget (which records them): a pass that cannot
// fit is declined before it starts.
bool fits(double bytes, MemoryBudget& budget) {
  return bytes < static_cast<double>(std::numeric_limits<std::size_t>::max()) &&
         budget.allows(static_cast<std::size_t>(bytes));
}

// The most inner nodes the options allow for rank k.
int inner_node_limit(std::int32_t k, const SubsetOptions& options) {
  return std::min(k < 1 ? options.max_counted_inner_nodes : options.max_inner_nodes, kMaxSubsetInnerNodes);
}

// The answer, or none past the options' limits; `budget` sees everything
// the passes hold, one pass after another, and `stats` the list entries.
std::optional<Answer> answer_within(const PreparedNetwork& network, std::int32_t k, const SubsetOptions& options,
                                    MemoryBudget& budget, SubsetStats& stats) {
  SubsetGraph graph = subset_graph(network.graph());
  const int m = graph.m;
  if (m > inner_node_limit(k, options)) return std::nullopt;
  if (!fits(count_pass_bytes(m, count_plan(graph).classes), budget)) return std::nullopt;
  ThreadTeam team(subset_threads(options.threads));
  LayerRunner runner(team, options.steps_per_thread, options.deadline);
  PhaseProgress progress(options.progress);
  const double count_share = k < 1 ? 1 : k == 1 ? 0.5 : 0.1;
  progress.begin(count_share);
  const std::optional<WideCount> count = count_priced_routes(
      graph, std::clamp(options.narrow_count_layers, 1, kSubsetNarrowCountLayers), budget, runner, progress);
  if (!count) return std::nullopt;
  Answer answer{*count, std::nullopt};
  if (k < 1 || answer.count < WideCount(static_cast<std::uint64_t>(k))) return answer;
  progress.begin(1 - count_share);

  // Ranks past the middle are counted from the top, on negated weights (the
  // count is then below 2k, so it fits one word).
  auto rank = static_cast<std::uint64_t>(k);
  const bool from_top = answer.count < WideCount(2 * rank - 1);
  if (from_top) {
    rank = answer.count.low_word() - rank + 1;
    negate_weights(graph);
  }
  if (!fits(rank == 1 ? cheapest_pass_bytes(m) : list_pass_bytes(m), budget)) return std::nullopt;
  const std::optional<Cost> cost = rank == 1 ? cheapest_priced_route(graph, budget, runner, progress)
                                             : rank_by_lists(graph, rank, budget, options.memory_budget, runner, progress,
                                                             stats.list_entries);
  if (!cost) return std::nullopt;
  answer.kth = from_top ? -*cost : *cost;
  return answer;
}

}  // namespace

double subset_count_steps(int inner_nodes) { return all_layer_steps(inner_nodes); }

unsigned subset_threads(unsigned threads) { return threads_to_use(threads); }

Estimate subset_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                         std::optional<WideCount> count, const SubsetOptions& options) {
  const SubsetGraph graph = subset_graph(network.graph());
  if (graph.m > inner_node_limit(k, options)) return kCannot;
  return subset_passes_estimate(graph, k, subset_threads(threads), count, options.memory_budget);
}

std::optional<Answer> subset_answer(const PreparedNetwork& network, std::int32_t k, const SubsetOptions& options) {
  MemoryBudget budget(options.memory_budget);
  SubsetStats stats;
  std::optional<Answer> answer = answer_within(network, k, options, budget, stats);
  stats.peak_bytes = budget.peak();
  if (options.stats != nullptr) *options.stats = stats;
  if (answer) PhaseProgress(options.progress).done();
  return answer;
}

}  // namespace priced_routes
