#include "frontier/frontier_counter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frontier/counter_forecast.h"
#include "frontier/counter_moduli.h"
#include "frontier/layer_stream.h"
#include "kit/thread_team.h"
#include "kit/threads.h"
#include "model/uint128.h"

namespace priced_routes {

namespace {

// The share done told to a sink as passes over the layers run: each step
// weighed by the states its layer is expected to hold, which grow by about
// a factor for every slot in use. A pass run after others fills what they
// left, so the share never falls.
class PassProgress {
 public:
  PassProgress(ProgressSink* sink, const FrontierPlan& plan) : sink_(sink) {
    if (sink_ == nullptr) return;
    std::uint64_t in_use = 0;
    double total = 0;
    for (const FrontierStep& step : plan.steps) {
      in_use |= (std::uint64_t{1} << step.slot_x) | (std::uint64_t{1} << step.slot_y);
      total += std::pow(kFrontierCounterRates.layer_growth, std::popcount(in_use));
      after_step_.push_back(total);
      in_use &= ~step.leaving;
    }
    for (double& share : after_step_) share /= total;
  }

  // The next pass, of `passes` left.
  void begin(std::size_t passes) {
    start_ = done_;
    span_ = (1 - start_) / static_cast<double>(std::max<std::size_t>(passes, 1));
  }
  // A report of the current pass's steps done, or none without a sink.
  StepReport report() {
    if (sink_ == nullptr) return {};
    return [this](std::size_t steps) {
      done_ = start_ + span_ * after_step_[steps - 1];
      sink_->advance(done_);
    };
  }

 private:
  ProgressSink* sink_;
  std::vector<double> after_step_;  // the share of a pass done after each step
  double start_ = 0;
  double span_ = 1;
  double done_ = 0;
};

// Spread over ranks, the bytes of moves a rank sends at one exchange are
// at most about this share of the least budget (as many again are
// received), else a step takes more exchanges.
constexpr std::size_t kExchangeShare = 8;

// What every pass of a count shares.
struct PassSetting {
  ThreadTeam& team;
  MemoryBudget& budget;
  const Deadline* deadline;
  LayerSpread spread;
};

// One pass counting in kModuli moduli from `first`: appends the residues of
// the priced count to `residues`; false when it declined.
template <class Key, std::size_t kModuli>
bool count_pass(const FrontierPlan& plan, std::size_t first, const PassSetting& setting, FrontierCounterStats& stats,
                std::vector<std::uint64_t>& residues, PassProgress& progress, std::size_t passes_left) {
  progress.begin(passes_left);
  const LayerRun<kModuli> result =
      stream_layers<Key, kModuli>(plan, first, setting.team, setting.budget, setting.deadline,
                                  std::numeric_limits<std::size_t>::max(), progress.report(), setting.spread);
  ++stats.passes;
  stats.total_states = 0;  // every pass meets the same states
  stats.largest_layer = 0;
  for (const std::size_t states : result.layer_states) {
    stats.total_states += states;
    stats.largest_layer = std::max(stats.largest_layer, states);
  }
  if (!result.totals) return false;
  for (std::size_t i = 0; i < kModuli; ++i) residues.push_back((*result.totals)[kModuli + i]);
  return true;
}

// The count in `moduli` moduli, all in one pass or one a pass.
template <class Key>
std::optional<WideCount> count_with_key(const FrontierPlan& plan, std::size_t moduli, bool at_once,
                                        const PassSetting& setting, FrontierCounterStats& stats,
                                        PassProgress& progress) {
  std::vector<std::uint64_t> residues;
  bool counted = true;
  const auto pass = [&]<std::size_t kModuli>(std::size_t first, std::size_t passes_left) {
    return count_pass<Key, kModuli>(plan, first, setting, stats, residues, progress, passes_left);
  };
  if (!at_once) {
    for (std::size_t first = 0; first < moduli && counted; ++first) counted = pass.template operator()<1>(first, moduli - first);
  } else if (moduli == 1) {
    counted = pass.template operator()<1>(0, 1);
  } else if (moduli == 2) {
    counted = pass.template operator()<2>(0, 1);
  } else if (moduli == 3) {
    counted = pass.template operator()<3>(0, 1);
  } else {
    counted = pass.template operator()<4>(0, 1);
  }
  if (!counted) return std::nullopt;
  return combine_residues(residues);
}

// The threads asked for (0: every usable CPU), at most kMaxThreads; one
// for a plan narrower than `shared_from_width`, whose layers are too small
// to pay for the rounds shared out.
unsigned threads_for(const FrontierPlan& plan, unsigned asked, int shared_from_width) {
  if (plan.width < shared_from_width) return 1;
  return threads_to_use(asked);
}

// The least of every rank's `bytes`.
std::size_t least_of_ranks(Job& job, std::size_t bytes) {
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::size_t>(kAll - job.largest(kAll - bytes));
}

}  // namespace

std::size_t frontier_counter_moduli(const PreparedNetwork& network) {
  return moduli_for_bound(priced_route_bound(network.graph()));
}

std::optional<WideCount> frontier_counter_count(const PreparedNetwork& network,
                                                const FrontierCounterOptions& options) {
  const FrontierPlan& plan = network.frontier_plan();
  FrontierCounterStats stats;
  MemoryBudget budget(options.memory_budget);
  std::optional<WideCount> count;
  if (plan.steps.empty()) {
    count = WideCount{};
  } else if (plan.width <= kMaxCounterWidth) {
    Job& job = options.job != nullptr ? *options.job : solo_job();
    const bool spread = job.ranks() > 1;
    // Spread, the choices below rest on the least budget, alike on every rank.
    const std::size_t least_budget = spread ? least_of_ranks(job, options.memory_budget) : options.memory_budget;
    stats.moduli = frontier_counter_moduli(network);
    ThreadTeam team(threads_for(plan, options.threads, options.shared_from_width));
    const PassSetting setting{team, budget, options.deadline,
                              {spread ? &job : nullptr, spread ? least_budget / kExchangeShare : 0}};
    PassProgress progress(options.progress, plan);
    const auto run = [&](bool at_once) {
      return FrontierMoves<std::uint64_t>::fits(plan.width)
                 ? count_with_key<std::uint64_t>(plan, stats.moduli, at_once, setting, stats, progress)
                 : count_with_key<Uint128>(plan, stats.moduli, at_once, setting, stats, progress);
    };
    // All moduli in one pass where the layers are small or the forecast
    // says they fit twice over (a rank holding its share of a layer); else
    // one a pass, which holds the least.
    const bool at_once =
        stats.moduli == 1 ||
        (!options.one_modulus_a_pass && every_modulus_at_once(plan.width, stats.moduli, least_budget, [&] {
           return forecast_layers(plan, least_budget).largest / job.ranks();
         }));
    count = run(at_once);
    if (!count && at_once && stats.moduli > 1 && !job.any(passed(options.deadline))) count = run(false);  // holds less
  }
  stats.peak_bytes = budget.peak();
  if (options.stats != nullptr) *options.stats = stats;
  return count;
}

Estimate frontier_counter_estimate(const PreparedNetwork& network, unsigned threads, std::size_t memory_budget) {
  const FrontierPlan& plan = network.frontier_plan();
  if (plan.steps.empty()) return {0, 0, true};
  if (plan.width > kMaxCounterWidth) return kCannot;
  return counter_estimate(plan, frontier_counter_moduli(network), threads_for(plan, threads, kCounterSharedFromWidth),
                          memory_budget);
}

}  // namespace priced_routes
