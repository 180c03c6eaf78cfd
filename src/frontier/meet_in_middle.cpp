#include "frontier/meet_in_middle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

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
// After a pass ran past the budget, a pass aims at this many times k routes.
constexpr double kMeetTightAim = 1.1;
// A pass's middle entries grow as this power of the routes it counts
// (king grids of 4x10, passes of 1.3e6 and 2.8e9 routes: 0.70), and it
// holds about this many entries for each entry there at its largest step
// (two layers of one side and one of the other: 1.4 to 1.5 on king grids
// of 4x10 and 3x12). The foresight is rough: it is trusted from
// a pass of at least a kMeetForesight-th of k routes on (from fewer the
// middle grows faster), and the engine declines only where it passes the
// budget kMeetForesightSlack times, as a pass that outgrows the budget
// costs less than the walk it leaves to. Foreseen from a pass of 1/2500 to
// 1/10 of k, king grids of 4x10 needed 1.0 to 1.1 times what was foreseen,
// of 3x12 0.75, grids of 7x7 0.65 to 0.8.
constexpr double kMeetMiddleGrowth = 0.7;
constexpr double kMeetEntriesPerMiddleEntry = 1.5;
constexpr std::uint64_t kMeetForesight = 4096;
constexpr double kMeetForesightSlack = 1.4;
// The estimate's bytes, scaled from a small sample, are rougher still (13
// to 42 bytes a middle entry of its sample's scaled count, king grids of
// 4x10 and 3x12 and grids of 7x7 at k = 2^31 - 1): no estimate only where
// they pass the budget this many times.
constexpr double kMeetEstimateOverreach = 2;
// The share of a run told done when its last pass is; the bisection is the rest.
constexpr double kPassesShare = 0.95;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The share of a run done, told to a sink that may be null, never falling.
// While the passes run it is the entries made over those expected: the
// entries before the current pass and the current pass's, foreseen from the
// last pass's entries and count as the estimate scales its sample (a power
// of the routes aimed at over those counted).
class RunProgress {
 public:
  RunProgress(ProgressSink* sink, std::int32_t k) : sink_(sink), aimed_(kMeetAim * k) {}

  bool active() const { return sink_ != nullptr; }

  // A pass begins, after `made` entries in all.
  void pass_begins(std::uint64_t made) { pass_start_ = made; }
  // A pass that made `pass_entries` entries counted `reached` routes.
  void pass_counted(std::uint64_t pass_entries, std::uint64_t reached) {
    const double ratio = aimed_ / static_cast<double>(std::max<std::uint64_t>(reached, 1));
    foreseen_ = static_cast<double>(pass_entries) * std::pow(std::max(ratio, 1.0), kMeetInMiddleRates.work_growth);
  }
  // `made` entries in all so far.
  void layer_made(std::uint64_t made) {
    const double in_pass = static_cast<double>(made - pass_start_);
    const double expected = static_cast<double>(pass_start_) + std::max(foreseen_, in_pass);
    if (expected > 0) tell(kPassesShare * static_cast<double>(made) / expected);
  }
  // The bisection has `left` of `all` halvings to go.
  void bisecting(double left, double all) { tell(kPassesShare + (1 - kPassesShare) * (1 - left / std::max(all, 1.0))); }

 private:
  void tell(double share) {
    if (sink_ == nullptr || share <= told_) return;
    told_ = std::min(share, 1.0);
    sink_->advance(told_);
  }

  ProgressSink* sink_;
  double aimed_;
  std::uint64_t pass_start_ = 0;
  double foreseen_ = 0;  // the current pass's entries, as foreseen
  double told_ = 0;
};

// The cost of every edge of the plan: no route costs more.
Cost heaviest_route(const FrontierPlan& plan) {
  Cost heaviest = 0;
  for (const FrontierStep& step : plan.steps) heaviest += step.weight;
  return heaviest;
}

// The k-th cost by passes at growing thresholds, then bisection over the
// lists of the first pass that holds k, in lists of `Entry`; where
// `quarter_kth` is not null and there is a k-th cost, it is also given the
// cost of rank max(k / 4, 1), bisected over the same lists. None with
// `saturated` set where a multiplicity reached kCountCapOf<Entry>, below k.
template <class Entry>
std::optional<RankedCost> rank(const PreparedNetwork& network, std::int32_t k, ThreadTeam& team,
                               MemoryBudget& memory, const MeetInMiddleOptions& options, MeetInMiddleStats& stats,
                               bool& saturated, Cost* quarter_kth) {
  const auto start = std::chrono::steady_clock::now();
  const FrontierPlan& plan = network.frontier_plan();
  stats.entry_bytes = sizeof(Entry);
  SharedBudget budget(memory);
  std::optional<StateGraph> graph = build_layers(plan, budget, {&team, kMeetSerialStates}, options.deadline);
  if (!graph) return std::nullopt;
  find_least_costs(plan, *graph);
  stats.states = graph->built.total_states();
  stats.graph_seconds = seconds_since(start);
  const Cost cheapest = graph->layers[0].least_completion[0];
  if (cheapest >= kNoCost) return RankedCost{};
  const Cost heaviest = heaviest_route(plan);
  RunProgress progress(options.progress, k);
  const std::function<void()> layer_done = [&] { progress.layer_made(stats.entries); };
  const std::function<void()> nothing = [] {};
  SpareEntries<Entry> spares(budget);
  const Run<Entry> run{plan,
                       *graph,
                       team,
                       std::max<std::size_t>(options.slice_entries, 1),
                       spares,
                       options.deadline,
                       stats.entries,
                       progress.active() ? layer_done : nothing,
                       saturated};
  // Counts compared with k are exact while no multiplicity saturated below it.
  const bool saturates_below_k = static_cast<std::uint64_t>(k) > kCountCapOf<Entry>;
  Cost below = cheapest - 1;  // fewer than k routes cost at most this
  Cost distance = 0;
  Cost failed = 0;        // the least distance whose pass ran past the budget; 0: none
  double exponent = 0;    // of the power law read off the last pass; 0: not read
  std::uint64_t last_reached = 0;
  double aim = kMeetAim;  // the routes a pass aims at, times k
  // The distance that the power law says holds aim * k routes, at most doubling.
  const auto aimed = [&]() -> Cost {
    double factor = 2;
    if (exponent > 0) {
      factor = std::clamp(std::pow(aim * static_cast<double>(k) / static_cast<double>(last_reached), 1 / exponent), 1.0, 2.0);
    }
    return std::max(distance + 1, static_cast<Cost>(std::ceil(static_cast<double>(distance) * factor)));
  };
  // The bytes a pass is foreseen to hold at its largest step where it
  // counts `routes`, from one that counted `reached` with `middle` entries
  // at its middle: the state graph, and the middle's entries grown as a
  // power of the routes, kMeetEntriesPerMiddleEntry entries each.
  const double graph_bytes = static_cast<double>(budget.held());
  const auto foreseen_bytes = [&](double routes, std::uint64_t reached, std::size_t middle) {
    return graph_bytes + kMeetEntriesPerMiddleEntry * sizeof(Entry) * static_cast<double>(middle) *
                             std::pow(std::max(routes / static_cast<double>(reached), 1.0), kMeetMiddleGrowth);
  };
  const std::size_t limit_bytes = std::min(options.memory_budget, kMeetMemoryCeiling);
  double tight_bytes = 0;  // foreseen for a pass aimed at k with little to spare; 0: not yet
  for (;;) {
    const Cost limit = std::min(heaviest, cheapest + distance);
    ++stats.passes;
    progress.pass_begins(stats.entries);
    const std::uint64_t made_before = stats.entries;
    const auto pass_start = std::chrono::steady_clock::now();
    std::optional<Meeting<Entry>> meeting = meet(run, limit);
    if (saturated && saturates_below_k) return std::nullopt;
    if (!meeting) {
      // Past the budget: tried once more nearer, aiming at k itself with
      // little to spare (the power law's distance for it, or, without one
      // or where it reaches no nearer, the geometric mean of this distance
      // and the last that fit), while that is nearer by enough and not
      // foreseen past the budget itself; then the engine declines.
      const Cost reached_distance = below - cheapest;
      if (passed(options.deadline) || failed != 0 || reached_distance < 1) return std::nullopt;
      if (tight_bytes > static_cast<double>(limit_bytes)) return std::nullopt;
      failed = limit - cheapest;
      aim = kMeetTightAim;
      distance = reached_distance;
      const auto halfway =
          static_cast<Cost>(std::sqrt(static_cast<double>(reached_distance) * static_cast<double>(failed)));
      Cost nearer = exponent > 0 ? aimed() : halfway;
      if (nearer >= failed) nearer = halfway;
      if (static_cast<double>(nearer) < kMeetLeastGrowth * static_cast<double>(reached_distance)) return std::nullopt;
      distance = nearer;
      continue;
    }
    stats.middle_layer = static_cast<int>(meeting->layer);
    stats.middle_entries = meeting->forward.entries() + meeting->backward.entries();
    const MiddleCount<Entry> count(meeting->forward, meeting->backward, meeting->completed, team, run.slice_entries,
                                   spares);
    if (!count.ready()) return std::nullopt;
    const std::uint64_t reached = count.at_most(limit);
    if (stats.passes == 1) stats.first_pass_seconds = seconds_since(pass_start);
    progress.pass_counted(stats.entries - made_before, reached);
    const auto wanted = static_cast<std::uint64_t>(k);
    if (reached >= wanted) {
      Cost high = limit;
      const double halvings = std::log2(static_cast<double>(high - below));
      while (high - below > 1) {
        if (passed(options.deadline)) return std::nullopt;
        progress.bisecting(std::log2(static_cast<double>(high - below)), halvings);
        const Cost middle = below + (high - below) / 2;
        (count.at_most(middle) >= wanted ? high : below) = middle;
      }
      stats.last_pass_entries = stats.entries - made_before;
      stats.last_pass_seconds = seconds_since(pass_start);
      if (quarter_kth != nullptr) {
        // The pass holds every route up to its limit, so any lower rank's cost too.
        const auto quarter = static_cast<std::uint64_t>(std::max(k / 4, 1));
        Cost low = cheapest - 1;
        *quarter_kth = high;
        while (*quarter_kth - low > 1) {
          const Cost middle = low + (*quarter_kth - low) / 2;
          (count.at_most(middle) >= quarter ? *quarter_kth : low) = middle;
        }
      }
      return RankedCost{high};
    }
    if (limit >= heaviest) return RankedCost{};
    below = limit;
    exponent = 0;
    if (reached >= kPowerLawCount && distance >= 2) {
      const std::uint64_t half = count.at_most(cheapest + distance / 2);
      if (half > 0 && half < reached) {
        exponent = std::log(static_cast<double>(reached) / static_cast<double>(half)) /
                   std::log(static_cast<double>(distance) / static_cast<double>(distance / 2));
        last_reached = reached;
      }
    }
    // Some pass must hold k routes, and one aimed at k lands with little to
    // spare: where that is foreseen past the budget, the engine declines
    // now, before the passes that would outgrow it (a pass that outgrows
    // the budget costs more than all before it); where a pass aiming
    // further would outgrow it, they aim at k with little to spare.
    if (reached >= std::max<std::uint64_t>(kPowerLawCount, wanted / kMeetForesight)) {
      const double within = static_cast<double>(limit_bytes);
      tight_bytes = foreseen_bytes(kMeetTightAim * static_cast<double>(wanted), reached, stats.middle_entries);
      if (tight_bytes > kMeetForesightSlack * within) return std::nullopt;
      if (foreseen_bytes(aim * static_cast<double>(wanted), reached, stats.middle_entries) > within) aim = kMeetTightAim;
    }
    distance = aimed();
    // Short of a distance that ran past the budget: halfway there (in ratio) at most.
    if (failed != 0 && distance >= failed) {
      distance = static_cast<Cost>(std::sqrt(static_cast<double>(below - cheapest) * static_cast<double>(failed)));
      if (static_cast<double>(distance) < kMeetLeastGrowth * static_cast<double>(below - cheapest)) return std::nullopt;
    }
  }
}

// The k-th cost as rank gives it, in narrow entries where every cost fits
// them, and where a multiplicity saturated them below k once more in wide
// ones.
std::optional<RankedCost> rank_fitted(const PreparedNetwork& network, std::int32_t k, ThreadTeam& team,
                                      MemoryBudget& memory, const MeetInMiddleOptions& options,
                                      MeetInMiddleStats& stats, Cost* quarter_kth = nullptr) {
  bool saturated = false;
  if (heaviest_route(network.frontier_plan()) < kNarrowCostEnd) {
    std::optional<RankedCost> ranked =
        rank<NarrowCostCount>(network, k, team, memory, options, stats, saturated, quarter_kth);
    if (!saturated || ranked || static_cast<std::uint64_t>(k) <= kCountCapOf<NarrowCostCount>) return ranked;
    stats = MeetInMiddleStats{.narrow_saturated = true};
  }
  return rank<CostCount>(network, k, team, memory, options, stats, saturated, quarter_kth);
}

}  // namespace

}  // namespace meet

std::optional<RankedCost> meet_in_middle_kth(const PreparedNetwork& network, std::int32_t k,
                                             const MeetInMiddleOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  MeetInMiddleStats stats;
  MemoryBudget memory(std::min(options.memory_budget, kMeetMemoryCeiling));
  std::optional<RankedCost> ranked;
  const FrontierPlan& plan = network.frontier_plan();
  const unsigned threads = threads_to_use(options.threads);
  if (k < 1 || (options.known_count && static_cast<std::uint64_t>(k) > *options.known_count) || plan.steps.empty()) {
    ranked = RankedCost{};
  } else if (plan.width <= kMaxFrontierWidth) {
    ThreadTeam team(threads);
    ranked = meet::rank_fitted(network, k, team, memory, options, stats);
  }
  if (ranked && options.progress != nullptr) options.progress->advance(1);
  stats.pass_seconds = std::max(0.0, meet::seconds_since(start) - stats.graph_seconds);
  stats.peak_bytes = memory.peak();
  if (options.stats != nullptr) *options.stats = stats;
  return ranked;
}

// A short run of the engine itself at a small rank, with the cost at a
// quarter of it read off its last lists, scaled to k, its time the rate
// (meet_rates.h).
Estimate meet_in_middle_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                                 std::size_t memory_budget, MeetInMiddleRates* rates_read) {
  if (rates_read != nullptr) *rates_read = kMeetInMiddleRates;
  const FrontierPlan& plan = network.frontier_plan();
  if (plan.width > kMaxFrontierWidth) return kCannot;
  if (plan.steps.empty()) return {0, 0, true};
  const std::int32_t rank = std::clamp(k, 1, kMeetInMiddleRates.sample_rank);
  const Deadline deadline = Deadline::after(kMeetInMiddleRates.sample_seconds);
  const MeetInMiddleOptions sampled{.threads = 1, .memory_budget = memory_budget, .deadline = &deadline};
  MemoryBudget memory(std::min(memory_budget, kMeetMemoryCeiling));
  ThreadTeam team(1);
  MeetInMiddleStats stats;
  Cost quarter_kth = 0;
  const std::optional<RankedCost> sample = meet::rank_fitted(network, rank, team, memory, sampled, stats, &quarter_kth);
  if (!sample) return kCannot;
  const MeetInMiddleRates rates =
      meet_in_middle_rates({stats.last_pass_entries, stats.last_pass_seconds, stats.first_pass_seconds});
  if (rates_read != nullptr) *rates_read = rates;
  double growth = std::pow(static_cast<double>(std::max(k, 1)) / rank, rates.work_growth);
  if (k > rank && sample->kth && quarter_kth > 0 && *sample->kth > quarter_kth) {
    // A list holds no more entries than the costs up to the k-th, foreseen
    // from the costs at this rank and a quarter of it as a power law.
    const double at_rank = static_cast<double>(*sample->kth);
    const double power = std::log(4.0) / std::log(at_rank / static_cast<double>(quarter_kth));
    const double kth_cost = at_rank * std::pow(static_cast<double>(k) / rank, 1 / power);
    const double most = rates.entries_per_state_cost * static_cast<double>(stats.states) * kth_cost;
    growth = std::clamp(most / std::max(static_cast<double>(stats.entries), 1.0), 1.0, growth);
  }
  const double entries = static_cast<double>(stats.entries) * growth;
  const double spread = thread_spread(std::max(threads, 1u), rates.thread_share);
  const double bytes = static_cast<double>(memory.peak()) +
                       static_cast<double>(stats.middle_entries) * (growth - 1) * rates.entries_per_middle_entry *
                           static_cast<double>(stats.entry_bytes);
  // Bytes foreseen past the budget by more than kMeetEstimateOverreach: the run cannot answer.
  if (bytes > meet::kMeetEstimateOverreach * static_cast<double>(std::min(memory_budget, kMeetMemoryCeiling))) {
    return {kCannot.seconds, bytes, false};
  }
  // Each of the run's passes costs about the sample's first, over the
  // states, besides its entries (taken as many as the sample's).
  const double fixed = static_cast<double>(stats.passes) * stats.first_pass_seconds;
  return {stats.graph_seconds + (fixed + entries / rates.entries_per_second) / spread, bytes, false};
}

}  // namespace priced_routes
