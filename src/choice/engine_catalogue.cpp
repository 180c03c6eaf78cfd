#include "choice/engine_catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "choice/solver.h"
#include "choice/spreading.h"
#include "frontier/frontier_counter.h"
#include "frontier/frontier_engine.h"
#include "frontier/meet_in_middle.h"
#include "kit/progress.h"
#include "kit/threads.h"
#include "model/definition.h"
#include "subsets/node_set_counter.h"
#include "subsets/subset_engine.h"
#include "symmetry/near_complete.h"
#include "symmetry/twin_classes.h"
#include "walk/listing_engine.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

namespace {

// ---- Alone, from the network as read ----

// An engine of the whole answer, asked the network's own rank.
template <auto engine>
std::optional<Answer> answer_alone(const Network& network) {
  return engine(PreparedNetwork(network), network.k, {});
}

// The same engine asked no rank: its count alone.
template <auto engine>
std::optional<WideCount> count_alone(const Network& network) {
  const std::optional<Answer> answer = engine(PreparedNetwork(network), 0, {});
  if (!answer) return std::nullopt;
  return answer->count;
}

// A counter, with its default options.
template <auto counter>
std::optional<WideCount> counter_alone(const Network& network) {
  return counter(PreparedNetwork(network), {});
}

// The count from the first counter that answers (frontier, subset, listing).
std::optional<Answer> counted_answer(const PreparedNetwork& prepared) {
  std::optional<Answer> counted = frontier_answer(prepared, 0);
  if (!counted) counted = subset_answer(prepared, 0);
  if (!counted) counted = listing_answer(prepared, 0);
  return counted;
}

// An engine of the k-th cost alone: that count, and the k-th from the engine told it.
template <class Options, auto kth>
std::optional<Answer> ranked_alone(const Network& network) {
  const PreparedNetwork prepared(network);
  const std::optional<Answer> counted = counted_answer(prepared);
  if (!counted) return std::nullopt;
  Options options;
  if (counted->count.fits_word()) options.known_count = counted->count.low_word();
  const std::optional<RankedCost> ranked = kth(prepared, network.k, options);
  if (!ranked) return std::nullopt;
  return Answer{counted->count, ranked->kth};
}

std::optional<Answer> definition_alone(const Network& network) { return definition_answer(network); }
std::optional<Answer> chosen_alone(const Network& network) { return answer_question(network); }

// ---- In the choice ----

// The count as a double, to the nearest it can hold; for estimates and words.
double approximately(const WideCount& count) { return std::strtod(count.to_string().c_str(), nullptr); }

std::optional<std::uint64_t> known_count(const Counted& counted) {
  return counted.count.fits_word() ? std::optional(counted.count.low_word()) : std::nullopt;
}

std::optional<Counted> count_only(const std::optional<WideCount>& count) {
  if (!count) return std::nullopt;
  return Counted{*count, std::nullopt};
}

std::optional<Counted> count_of(const std::optional<Answer>& answer) {
  if (!answer) return std::nullopt;
  return Counted{answer->count, std::nullopt};
}

std::optional<Answer> with_count(const Counted& counted, const std::optional<RankedCost>& ranked) {
  if (!ranked) return std::nullopt;
  return Answer{counted.count, ranked->kth};
}

SubsetOptions subset_options(const Question& question, const Deadline* deadline) {
  return {.memory_budget = question.memory_budget,
          .progress = question.progress,
          .threads = question.threads,
          .deadline = deadline};
}

FrontierOptions frontier_options(const Question& question, const Deadline* deadline) {
  return {.memory_budget = question.memory_budget,
          .progress = question.progress,
          .threads = question.threads,
          .deadline = deadline};
}

// The run of `engine` that every rank of a job shares (spreading.h).
SpreadRun spread_run(const Question& question, Engine engine, const Deadline* deadline) {
  return {.engine = engine,
          .k = question.k,
          .threads = question.threads,
          .memory_budget = question.memory_budget,
          .seconds_left = deadline != nullptr ? deadline->seconds_left() : -1};
}

unsigned ranks_of(const Question& question) {
  return question.spreader != nullptr ? static_cast<unsigned>(question.spreader->ranks()) : 1;
}

// Listing's estimate for `priced_routes` routes, sure when the count is
// exact, on the threads its work can use (threads_for_seconds), or on one
// where the walk alone is quicker than the cut into prefixes that sharing
// it needs plus its share.
// The gain of each further thread of `threads` where they are worth fewer
// cores here (spread_here, kit/estimate.h) than `gain` makes them.
double gain_here(unsigned threads, double gain) {
  if (threads <= 1) return gain;
  return (spread_here(threads, gain, true) - 1) / (threads - 1);
}

Plan listing_plan(const Question& question, double priced_routes, bool exact) {
  ListingRates rates = question.rates.listing;
  // Over the ranks of a job each walks its share of the prefixes (list_routes).
  const unsigned ranks = ranks_of(question);
  Estimate estimate = listing_estimate(priced_routes, 1, rates, ranks);
  unsigned threads = threads_for_seconds(estimate.seconds, question.threads);
  if (worth_measuring(estimate.seconds)) rates.thread_gain = gain_here(threads, rates.thread_gain);
  const Estimate shared = listing_estimate(priced_routes, threads, rates, ranks);
  if (shared.seconds < estimate.seconds) {
    estimate = shared;
  } else {
    threads = 1;
  }
  estimate.sure = exact;
  const bool small = exact && priced_routes < 1e6;
  return {std::string("listing ") + (small ? "" : "about ") + rough_count(priced_routes) + " priced routes", estimate,
          threads};
}

// Every route walked on the question's threads, the share done reported
// only when the run is estimated to take kListingProgressSeconds or more:
// weighing its prefixes for that takes a thread's time, a quarter of a
// short run's on two cores. The choice's quick listing has just walked the
// first kQuickListingSteps alone, so the walk shares its first pass at once.
// Spread over the ranks of a job where there is one (spreading.h).
std::optional<Answer> list_routes(const Question& question, const Estimate& estimate, const Deadline* deadline) {
  ProgressSink* reported = estimate.seconds >= kListingProgressSeconds ? question.progress : nullptr;
  return spread_answer(question.network, spread_run(question, Engine::listing, deadline), question.spreader, deadline,
                       reported);
}

constexpr CountingWay kFrontierCounting{
    .weighed = Weighed::unless_settled,
    // The counter streams the frontier's layers that the frontier engine
    // keeps for its cost lists: as fast or faster on every benchmark network
    // (twice as fast past width 12), so the engine counts only where the
    // counter cannot.
    .replaced_by = Engine::frontier_counter,
    .plan = [](const Question& q) -> Plan {
      return {"counting the priced routes over the frontier states", frontier_estimate(q.network, 0, q.threads)};
    },
    .run = [](const Question& q, const Estimate&, const Deadline* deadline) {
      return count_of(frontier_answer(q.network, 0, frontier_options(q, deadline)));
    }};

constexpr RankingWay kFrontierRanking{
    .plan = [](const Question& q, const Counted&) -> Plan {
      return {"ranking the costs by the frontier states' lists", frontier_estimate(q.network, q.k, q.threads)};
    },
    .run = [](const Question& q, const Counted&, const Estimate&, const Deadline* deadline) {
      return frontier_answer(q.network, q.k, frontier_options(q, deadline));
    }};

constexpr CountingWay kSubsetCounting{
    .plan = [](const Question& q) -> Plan {
      return {"counting the priced routes through the subsets of " + std::to_string(q.network.inner_nodes()) + " nodes",
              subset_estimate(q.network, 0, q.threads, std::nullopt, {.memory_budget = q.memory_budget})};
    },
    .run = [](const Question& q, const Estimate&, const Deadline* deadline) {
      return count_of(subset_answer(q.network, 0, subset_options(q, deadline)));
    }};

constexpr RankingWay kSubsetRanking{
    .plan = [](const Question& q, const Counted& counted) -> Plan {
      return {"ranking the costs by the subsets' lists",
              subset_estimate(q.network, q.k, q.threads, counted.count, {.memory_budget = q.memory_budget})};
    },
    .run = [](const Question& q, const Counted&, const Estimate&, const Deadline* deadline) {
      return subset_answer(q.network, q.k, subset_options(q, deadline));
    }};

// Listing counts and ranks in one run, so it answers the whole question in the count stage.
constexpr CountingWay kListingCounting{
    .weighed = Weighed::last_resort,
    .plan = [](const Question& q) { return listing_plan(q, estimated_priced_routes(q.network, kEstimateWalks), false); },
    .unplanned_stage = "listing the priced routes",
    .run = [](const Question& q, const Estimate& estimate, const Deadline* deadline) -> std::optional<Counted> {
      const std::optional<Answer> answer = list_routes(q, estimate, deadline);
      if (!answer) return std::nullopt;
      return Counted{answer->count, answer};
    }};

constexpr RankingWay kListingRanking{
    .plan = [](const Question& q, const Counted& counted) -> Plan {
      // Listing's counts are 64-bit words: past one it cannot rank.
      if (!counted.count.fits_word()) return {"", kCannot};
      return listing_plan(q, approximately(counted.count), true);
    },
    .run = [](const Question& q, const Counted&, const Estimate& estimate, const Deadline* deadline) {
      return list_routes(q, estimate, deadline);
    }};

// The walk needs no count and never declines but for its deadline, so it
// stays a candidate even where its sample found no rate: last, then.
constexpr RankingWay kThresholdRanking{
    .weighed = Weighed::last_resort,
    .plan = [](const Question& q, const Counted&) -> Plan {
      const ThresholdWalkRates& rates = q.rates.threshold;
      Estimate estimate = threshold_estimate(q.network, q.k, q.threads * ranks_of(q), rates);
      // Its threads worth no more cores than they get here: the walk's share
      // of the estimate, by far its most, scaled to them.
      if (worth_measuring(estimate.seconds) && q.threads > 1 && std::isfinite(estimate.seconds)) {
        const double constant_spread = thread_spread(std::min(q.threads, kMaxThreads), rates.thread_gain);
        const double here = spread_here(q.threads, rates.thread_gain, true);
        estimate.seconds *= constant_spread / here;
        estimate.rate.cores *= here / constant_spread;
      }
      return {std::string(kThresholdStage), estimate};
    },
    // Spread over the ranks of a job where there is one (spreading.h), but
    // for a k past the count, answered at once.
    .run = [](const Question& q, const Counted& counted, const Estimate&, const Deadline* deadline) {
      const std::optional<std::uint64_t> count = known_count(counted);
      if (count && static_cast<std::uint64_t>(q.k) > *count) return with_count(counted, RankedCost{});
      const std::optional<Answer> walked =
          spread_answer(q.network, spread_run(q, Engine::threshold, deadline), q.spreader, deadline, q.progress);
      if (!walked) return std::optional<Answer>();
      return with_count(counted, RankedCost{walked->kth});
    }};

// Meeting in the middle pays where the walk takes long (large ranks) on a
// narrow frontier; its estimate is a short run of a tenth of a second or
// so (a quarter at most), which only a choice among long runs is worth.
// That run also measures its rate here, which --explain shows.
constexpr RankingWay kMeetRanking{
    .weighed = Weighed::among_long_runs,
    .plan = [](const Question& q, const Counted&) -> Plan {
      MeetInMiddleRates rates;
      Estimate estimate = meet_in_middle_estimate(q.network, q.k, q.threads, q.memory_budget, &rates);
      estimate.rate = {.per_second = rates.entries_per_second, .unit = "list entries", .measured = rates.measured,
                       .cores = thread_spread(std::max(q.threads, 1u), rates.thread_share)};
      return {.stage = "meeting the frontier's cost lists in the middle", .estimate = estimate};
    },
    .run = [](const Question& q, const Counted& counted, const Estimate&, const Deadline* deadline) {
      return with_count(counted, meet_in_middle_kth(q.network, q.k,
                                                    {.threads = q.threads,
                                                     .memory_budget = q.memory_budget,
                                                     .deadline = deadline,
                                                     .known_count = known_count(counted),
                                                     .progress = q.progress}));
    }};

constexpr CountingWay kTwinClassCounting{
    .plan = [](const Question& q) -> Plan {
      return {"counting the priced routes by classes of interchangeable nodes",
              twin_class_estimate(q.network, {.memory_budget = q.memory_budget})};
    },
    .run = [](const Question& q, const Estimate&, const Deadline* deadline) {
      return count_only(twin_class_count(q.network, {.memory_budget = q.memory_budget, .deadline = deadline}));
    }};

constexpr CountingWay kNearCompleteCounting{
    .plan = [](const Question& q) -> Plan {
      return {"counting the priced routes around the missing pairs",
              near_complete_estimate(q.network, {.memory_budget = q.memory_budget})};
    },
    .run = [](const Question& q, const Estimate&, const Deadline* deadline) {
      return count_only(near_complete_count(q.network, {.memory_budget = q.memory_budget, .deadline = deadline}));
    }};

// Spread over the ranks of a job where there is one (spreading.h): weighed on all of them.
constexpr CountingWay kNodeSetCounting{
    .plan = [](const Question& q) -> Plan {
      return {std::string(kNodeSetStagePrefix) + std::to_string(q.network.inner_nodes()) + " sets of inner nodes",
              node_set_estimate(q.network, q.threads, static_cast<int>(ranks_of(q)))};
    },
    .run = [](const Question& q, const Estimate&, const Deadline* deadline) {
      return count_of(spread_answer(q.network, spread_run(q, Engine::node_sets, deadline), q.spreader, deadline, q.progress));
    }};

// Spread over the ranks of a job where there is one (spreading.h): weighed
// as one run on every rank's threads with every rank's budget, of which each
// rank holds its share.
constexpr CountingWay kFrontierCounterCounting{
    .weighed = Weighed::unless_settled,
    .plan = [](const Question& q) -> Plan {
      const unsigned ranks = ranks_of(q);
      Estimate estimate = frontier_counter_estimate(q.network, q.threads * ranks, q.memory_budget * ranks);
      estimate.bytes /= ranks;
      return {std::string(kFrontierCounterStage), estimate};
    },
    .run = [](const Question& q, const Estimate&, const Deadline* deadline) {
      return count_of(
          spread_answer(q.network, spread_run(q, Engine::frontier_counter, deadline), q.spreader, deadline, q.progress));
    }};

std::vector<CatalogueRow> make_catalogue() {
  return {
      // The definition's limits are also those of every engine without limits
      // of its own. The walk limit lies just above 109,601, the walks of a
      // complete network of 9 nodes, so that every network fuzz_input answers
      // (n <= 9) is answered by every engine; one such run takes tens of
      // milliseconds under the sanitizers.
      {.name = "definition", .words = "definition", .answer = definition_alone, .fuzz_limits = {{.max_walks = 120'000}}},
      // Listing for at most kQuickListingSteps steps, the choice's first step.
      {.engine = Engine::quick_listing, .words = "quick listing"},
      // Frontier states grow with the width, their cost lists with k and the
      // spread of the weights: a king grid of 5x5 (width 10) with weights to
      // 1000 and the largest k takes seconds, a grid of 7x7 (width 8) up to
      // ten, and a king grid of 4x10 with weights to 2^31 - 1 and that k
      // fills the memory budget.
      {.engine = Engine::frontier,
       .name = "frontier",
       .words = "frontier",
       .answer = answer_alone<frontier_answer>,
       .count = count_alone<frontier_answer>,
       .counting = kFrontierCounting,
       .ranking = kFrontierRanking,
       // A state keeps the costs up to about the k-th: with weights to 1000, all of them at
       // large ranks, where grids of width 7 take minutes under the sanitizers.
       .fuzz_limits = {{.max_nodes = 9},
                       {.max_width = 10, .max_kept_costs = 100'000, .max_rank = 300'000},
                       {.max_width = 10, .max_kept_costs = 1'000},
                       {.max_width = 4, .max_kept_costs = 100'000}}},
      // Subset layers grow as 2^(n-2): 12 nodes take seconds at the middle rank.
      {.engine = Engine::subset,
       .name = "subset",
       .words = "subset",
       .answer = answer_alone<subset_answer>,
       .count = count_alone<subset_answer>,
       .counting = kSubsetCounting,
       .ranking = kSubsetRanking,
       .fuzz_limits = {{.max_nodes = 9}, {.max_nodes = 12, .max_kept_costs = 100'000}}},
      // Listing cuts every walk that can no longer reach n: its work follows the routes.
      {.engine = Engine::listing,
       .name = "listing",
       .words = "listing",
       .answer = answer_alone<listing_answer>,
       .count = count_alone<listing_answer>,
       .counting = kListingCounting,
       .ranking = kListingRanking,
       .fuzz_limits = {{.max_routes = 50'000}}},
      // The threshold walk's work follows k, its count's the counting engines'.
      {.engine = Engine::threshold,
       .name = "threshold",
       .words = "threshold walk",
       .gives = Gives::kth_cost,
       .answer = ranked_alone<ThresholdOptions, threshold_kth>,
       .ranking = kThresholdRanking,
       .fuzz_limits = {{.max_nodes = 9}, {.max_routes = 50'000}}},
      // Meeting in the middle: states follow the width, lists about the root
      // of k; its count is the threshold walk's.
      {.engine = Engine::meet_in_middle,
       .name = "meet-in-middle",
       .words = "meet in the middle",
       .gives = Gives::kth_cost,
       .answer = ranked_alone<MeetInMiddleOptions, meet_in_middle_kth>,
       .ranking = kMeetRanking,
       .fuzz_limits = {{.max_nodes = 9}, {.max_width = 10, .max_routes = 50'000}}},
      // Twin classes: up to 2^14 * 14 states where no node has a twin.
      {.engine = Engine::twin_classes,
       .name = "twin-classes",
       .words = "twin classes",
       .gives = Gives::count,
       .count = counter_alone<twin_class_count>,
       .counting = kTwinClassCounting,
       .fuzz_limits = {{.max_nodes = 16}}},
      // Near-complete: the linear forests among the missing pairs, at most a
      // few million on 10 nodes.
      {.engine = Engine::near_complete,
       .name = "near-complete",
       .words = "near complete",
       .gives = Gives::count,
       .count = counter_alone<near_complete_count>,
       .counting = kNearCompleteCounting,
       .fuzz_limits = {{.max_nodes = 10}}},
      // Node sets: 2^(n-2) sets, n - 3 products over their edges each, in one
      // to three passes: 16 nodes take a second under the sanitizers.
      {.engine = Engine::node_sets,
       .name = "node-sets",
       .words = "node sets",
       .gives = Gives::count,
       .count = counter_alone<node_set_count>,
       .counting = kNodeSetCounting,
       .fuzz_limits = {{.max_nodes = 16}}},
      // The frontier counter keeps no costs: its work follows the states alone
      // (a king grid of 5x5, width 10, takes well under a second).
      {.engine = Engine::frontier_counter,
       .name = "frontier-counter",
       .words = "frontier counter",
       .gives = Gives::count,
       .count = counter_alone<frontier_counter_count>,
       .counting = kFrontierCounterCounting,
       .fuzz_limits = {{.max_width = 10}}},
      // The program's choice picks listing wherever listing is fast in a
      // release build, which under the sanitizers can take minutes (a grid of
      // 6x7 with weights to 1000 at the middle rank): so only where listing
      // runs. Past its quick trial (kQuickListingSteps) it also counts with
      // frontier or subset there.
      {.name = "chosen", .words = "chosen", .answer = chosen_alone, .fuzz_limits = {{.max_nodes = 9}, {.max_routes = 50'000}}},
  };
}

}  // namespace

std::string_view gives_words(Gives gives) {
  switch (gives) {
    case Gives::count: return "count";
    case Gives::kth_cost: return "k-th cost";
    case Gives::both: break;
  }
  return "count and k-th cost";
}

const std::vector<CatalogueRow>& engine_catalogue() {
  static const std::vector<CatalogueRow> rows = make_catalogue();
  return rows;
}

const CatalogueRow* catalogue_row(std::string_view name) {
  const std::vector<CatalogueRow>& rows = engine_catalogue();
  const auto row = std::find_if(rows.begin(), rows.end(), [name](const CatalogueRow& r) { return !name.empty() && r.name == name; });
  return row != rows.end() ? &*row : nullptr;
}

std::string_view engine_name(Engine engine) {
  if (engine == Engine::none) return "none";
  const std::vector<CatalogueRow>& rows = engine_catalogue();
  const auto row = std::find_if(rows.begin(), rows.end(), [engine](const CatalogueRow& r) { return r.engine == engine; });
  return row != rows.end() ? row->words : "none";
}

}  // namespace priced_routes
