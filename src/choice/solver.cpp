#include "choice/solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "choice/race.h"
#include "frontier/meet_in_middle.h"
#include "kit/memory_budget.h"
#include "kit/threads.h"
#include "walk/listing_engine.h"

namespace priced_routes {

namespace {

// A count surely this quick makes the costlier estimates not worth their time.
inline constexpr double kSettledSeconds = 1e-3;
// Where every other way to the k-th cost is estimated to take this long,
// the tenth of a second or so that meeting in the middle takes to
// estimate itself is worth it.
inline constexpr double kMeetWorthSeconds = 1;
// A count estimated to take this long or more may end past the first
// second: the k-th cost is foreseen before it, so that a long run says so
// at its start.
inline constexpr double kForeseenCountSeconds = 0.25;

// The threads a run estimated at `estimate` on `threads` threads can use:
// its work taken as `threads` times its seconds, the most it can be on one.
unsigned threads_for_work(const Estimate& estimate, unsigned threads) {
  if (!(estimate.seconds >= 0) || estimate.seconds >= kUnmeasuredSeconds) return threads;
  return threads_for_seconds(estimate.seconds * threads, threads);
}

// One way to a result, with what it is expected to cost; run(question,
// estimate, deadline) is given the question on the threads its work can use.
template <class Result, class Run>
Candidate<Result> candidate(const CatalogueRow& row, Plan plan, const Question& question, Run run) {
  const Estimate estimate = plan.estimate;
  Question narrowed = question;
  narrowed.threads = plan.threads != 0 ? std::min(plan.threads, question.threads) : threads_for_work(estimate, question.threads);
  return {row.engine, std::move(plan.stage), estimate,
          [run, narrowed, estimate](const Deadline* deadline) { return run(narrowed, estimate, deadline); }};
}

// A last resort always stands: where its plan is not made, or came to no
// finite estimate, it runs last with a placeholder.
Plan last_resort(std::optional<Plan> plan, std::string_view unplanned_stage) {
  if (!plan) return {std::string(unplanned_stage), {.seconds = kUnmeasuredSeconds, .sure = false}};
  if (!std::isfinite(plan->estimate.seconds)) plan->estimate = {.seconds = kUnmeasuredSeconds, .sure = false};
  return *plan;
}

// The catalogue's rows with a way to the count (or the k-th cost) weighed as `weighed`.
template <class Way>
std::vector<const CatalogueRow*> rows_weighed(std::optional<Way> CatalogueRow::*way, Weighed weighed) {
  std::vector<const CatalogueRow*> rows;
  for (const CatalogueRow& row : engine_catalogue()) {
    if ((row.*way) && (row.*way)->weighed == weighed) rows.push_back(&row);
  }
  return rows;
}

std::vector<Candidate<Counted>> counting_candidates(const Question& question) {
  std::vector<Candidate<Counted>> candidates;
  const auto weigh = [&](const CatalogueRow& row, Plan plan) {
    const CountingWay& way = *row.counting;
    candidates.push_back(candidate<Counted>(
        row, std::move(plan), question, [&way](const Question& asked, const Estimate& estimate, const Deadline* deadline) {
          return way.run(asked, estimate, deadline);
        }));
  };
  for (const CatalogueRow* row : rows_weighed(&CatalogueRow::counting, Weighed::always)) weigh(*row, row->counting->plan(question));
  // The estimates above are formulas or a glance at the network; the costlier
  // ones build frontier layers or walk a thousand routes, milliseconds that
  // a count already known to take less need not wait for.
  const bool settled = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate<Counted>& candidate) {
    return candidate.estimate.sure && candidate.estimate.seconds < kSettledSeconds &&
           candidate.estimate.bytes <= static_cast<double>(question.memory_budget);
  });
  if (!settled) {
    const std::vector<const CatalogueRow*> costly = rows_weighed(&CatalogueRow::counting, Weighed::unless_settled);
    for (const CatalogueRow* row : costly) {
      if (row->counting->replaced_by == Engine::none) weigh(*row, row->counting->plan(question));
    }
    // Each replaced engine where the one that replaces it cannot answer.
    for (const CatalogueRow* row : costly) {
      const Engine by = row->counting->replaced_by;
      if (by == Engine::none) continue;
      const auto replacing = std::find_if(candidates.begin(), candidates.end(),
                                          [by](const Candidate<Counted>& c) { return c.engine == by; });
      if (replacing == candidates.end() || !std::isfinite(replacing->estimate.seconds)) {
        weigh(*row, row->counting->plan(question));
      }
    }
  }
  for (const CatalogueRow* row : rows_weighed(&CatalogueRow::counting, Weighed::last_resort)) {
    weigh(*row, last_resort(settled ? std::nullopt : std::optional(row->counting->plan(question)),
                            row->counting->unplanned_stage));
  }
  return candidates;
}

// The plans of the ways weighed among long runs (a short run of their own,
// which the measuring cap leaves alone), made once for both weighings.
using KeptPlans = std::map<Engine, Plan>;

std::vector<Candidate<Answer>> ranking_candidates(const Question& question, const Counted& counted, KeptPlans& kept) {
  std::vector<Candidate<Answer>> candidates;
  const auto weigh = [&](const CatalogueRow& row, Plan plan) {
    const RankingWay& way = *row.ranking;
    candidates.push_back(candidate<Answer>(
        row, std::move(plan), question,
        [&counted, &way](const Question& asked, const Estimate& estimate, const Deadline* deadline) {
          return way.run(asked, counted, estimate, deadline);
        }));
  };
  for (const CatalogueRow* row : rows_weighed(&CatalogueRow::ranking, Weighed::always)) {
    weigh(*row, row->ranking->plan(question, counted));
  }
  // The last resorts are weighed now, for the test below, and stand last.
  std::vector<std::pair<const CatalogueRow*, Plan>> last;
  for (const CatalogueRow* row : rows_weighed(&CatalogueRow::ranking, Weighed::last_resort)) {
    last.emplace_back(row, last_resort(row->ranking->plan(question, counted), ""));
  }
  const auto long_run = [](double seconds) { return seconds >= kMeetWorthSeconds; };
  const bool all_long =
      std::all_of(candidates.begin(), candidates.end(), [&](const Candidate<Answer>& c) { return long_run(c.estimate.seconds); }) &&
      std::all_of(last.begin(), last.end(), [&](const auto& resort) { return long_run(resort.second.estimate.seconds); });
  if (all_long && question.network.frontier_plan().width <= kMeetWidestFrontier) {
    for (const CatalogueRow* row : rows_weighed(&CatalogueRow::ranking, Weighed::among_long_runs)) {
      auto plan = kept.find(row->engine);
      if (plan == kept.end()) plan = kept.emplace(row->engine, row->ranking->plan(question, counted)).first;
      weigh(*row, plan->second);
    }
  }
  for (auto& [row, plan] : last) weigh(*row, std::move(plan));
  return candidates;
}

// The candidates `weigh()` makes, their estimates at the constants, and
// again where any of those near the cheapest is worth measuring, measured
// then (the estimates made twice: the frontier's samples, a few
// milliseconds where the answer takes far longer).
template <class Weigh>
auto measured_candidates(const Weigh& weigh) {
  auto candidates = [&] {
    const MeasuringCap none(0);
    return weigh();
  }();
  std::vector<Estimate> estimates;
  for (const auto& candidate : candidates) estimates.push_back(candidate.estimate);
  const double cap = measuring_cap(std::move(estimates));
  const bool worth = std::any_of(candidates.begin(), candidates.end(), [&](const auto& candidate) {
    return candidate.estimate.seconds <= cap && worth_measuring(candidate.estimate.seconds);
  });
  if (!worth) return candidates;
  const MeasuringCap near(cap);
  return weigh();
}

// The rates the candidates' estimates read, for the explanation: each engine once.
template <class Result>
void note_rates(const std::vector<Candidate<Result>>& candidates, Explanation& explanation) {
  for (const Candidate<Result>& candidate : candidates) {
    if (candidate.estimate.rate.per_second <= 0) continue;
    const bool noted = std::any_of(explanation.engine_rates.begin(), explanation.engine_rates.end(),
                                   [&](const auto& noted_rate) { return noted_rate.first == candidate.engine; });
    if (!noted) explanation.engine_rates.emplace_back(candidate.engine, candidate.estimate.rate);
  }
}

// Where the count may end past the first second, the stages ahead told to
// the progress sink: the cheapest count, then the cheapest k-th cost,
// weighed on a count estimated by random walks (the plans among long runs
// kept for the k-th cost's own weighing). Listing's count gives the k-th
// cost too.
void foresee_run(const Question& question, const std::vector<Candidate<Counted>>& counting, KeptPlans& kept) {
  const auto by_time = [](const auto& a, const auto& b) { return a.estimate.seconds < b.estimate.seconds; };
  const auto count = std::min_element(counting.begin(), counting.end(), by_time);
  if (count == counting.end() || count->engine == Engine::listing ||
      !(count->estimate.seconds >= kForeseenCountSeconds && count->estimate.seconds < kUnmeasuredSeconds)) {
    return;
  }
  const double routes = estimated_priced_routes(question.network, kEstimateWalks);
  const std::uint64_t guessed = routes < 0x1p64 ? static_cast<std::uint64_t>(routes) : ~std::uint64_t{0};
  const Counted guess{WideCount(guessed), std::nullopt};
  const std::vector<Candidate<Answer>> ranking =
      measured_candidates([&] { return ranking_candidates(question, guess, kept); });
  const auto rank = std::min_element(ranking.begin(), ranking.end(), by_time);
  if (rank == ranking.end() || !(rank->estimate.seconds < kUnmeasuredSeconds)) return;
  question.progress->foresee(count->stage + ", then the k-th cost", count->estimate.seconds + rank->estimate.seconds);
}

// Tells the sink the answer is in, however the solver leaves.
class FinishOnExit {
 public:
  explicit FinishOnExit(ProgressSink* progress) : progress_(progress) {}
  FinishOnExit(const FinishOnExit&) = delete;
  FinishOnExit& operator=(const FinishOnExit&) = delete;
  ~FinishOnExit() {
    if (progress_ != nullptr) progress_->finish();
  }

 private:
  ProgressSink* progress_;
};

}  // namespace

unsigned threads_for_seconds(double seconds_on_one, unsigned threads) {
  const double useful = std::ceil(seconds_on_one / kSecondsPerThread);
  return static_cast<unsigned>(std::clamp(useful, 1.0, static_cast<double>(std::max(threads, 1u))));
}

double measuring_cap(std::vector<Estimate> estimates) {
  std::sort(estimates.begin(), estimates.end(), [](const Estimate& a, const Estimate& b) { return a.seconds < b.seconds; });
  if (estimates.empty()) return 0;
  double cap = kMeasuredWithin * estimates[0].seconds;
  if (!estimates[0].sure && worth_measuring(estimates[0].seconds) && estimates.size() > 1) {
    cap = std::max(cap, kMeasuredWithin * estimates[1].seconds);
  }
  return cap;
}

Choice choose_and_answer(const Network& network, const SolverOptions& options) {
  const FinishOnExit finish{options.progress};
  Stopwatch stopwatch;
  const PreparedNetwork prepared(network);
  if (options.spreader != nullptr) options.spreader->ask(network);
  const std::int32_t k = network.k;
  Choice choice;
  Explanation& explanation = choice.explanation;
  explanation.edges = prepared.edges_read();
  explanation.edges_kept = prepared.graph().edge_count();
  explanation.inner_nodes = prepared.inner_nodes();
  explanation.prepare_ms = stopwatch.lap();

  // The quick listing's walk is also the sample the walks' rates are read from.
  WalkSample sample;
  std::optional<Answer> quick = quick_listing_answer(prepared, k, kQuickListingSteps, &sample);
  explanation.quick_listing_ms = stopwatch.lap();
  // Under an address-space limit only the threads whose stacks fit start
  // (memory_budget.h), and the estimates weigh those; the limits are read once.
  const unsigned asked_threads = options.threads != 0 ? options.threads : usable_cpus();
  const MemoryLimits limits = this_process_memory_limits();
  const unsigned threads = 1 + helper_threads_within(limits, asked_threads - 1);
  const std::size_t memory_budget =
      options.memory_budget != 0 ? options.memory_budget
                                 : memory_budget_within(limits, kDefaultMemoryBudget, threads_to_use(options.threads));
  const Question question{prepared,
                          k,
                          threads,
                          memory_budget,
                          options.progress,
                          options.allowance_scale,
                          walk_rates(sample),
                          options.spreader};
  explanation.threads = std::min(question.threads, kMaxThreads);
  explanation.ranks = options.spreader != nullptr ? options.spreader->ranks() : 0;
  explanation.memory_budget = question.memory_budget;
  explanation.rates = question.rates;
  explanation.prepare_ms += stopwatch.lap();
  if (quick) {
    explanation.reason = "few routes: listed at once";
    choice.answer = *quick;
    choice.chosen = explanation.counted_by = Engine::quick_listing;
    return choice;
  }
  explanation.frontier_width = prepared.frontier_plan().width;
  explanation.prepare_ms += stopwatch.lap();

  std::string story;
  // Listing, the last candidate, always answers.
  std::vector<Candidate<Counted>> counting = measured_candidates([&] { return counting_candidates(question); });
  note_rates(counting, explanation);
  KeptPlans kept;
  if (question.progress != nullptr && k >= 1) foresee_run(question, counting, kept);
  Winner<Counted> counted = *race(std::move(counting), question, story);
  explanation.reason = "count: " + story;
  explanation.counting_ms = stopwatch.lap();
  explanation.counted_by = counted.engine;
  const WideCount& count = counted.result.count;
  if (counted.result.answer) {
    choice.answer = *counted.result.answer;
    choice.chosen = counted.engine;
    return choice;
  }
  if (k < 1 || WideCount(static_cast<std::uint64_t>(k)) > count) {
    explanation.reason += "; no k-th cost";
    choice.answer = Answer{count, std::nullopt};
    choice.chosen = counted.engine;
    return choice;
  }
  story.clear();
  // The threshold walk, never dropped, answers at the latest when it is the last left.
  // Weighed at the constants first like the count's ways, so that a k-th
  // cost found in microseconds does not wait for the cores to be measured;
  // meeting in the middle's sample, made once, is weighed only beside runs
  // of a second or more.
  std::vector<Candidate<Answer>> ranking =
      measured_candidates([&] { return ranking_candidates(question, counted.result, kept); });
  note_rates(ranking, explanation);
  const Winner<Answer> ranked = *race(std::move(ranking), question, story);
  explanation.answering_ms = stopwatch.lap();
  explanation.reason += "; k-th cost: " + story;
  choice.answer = ranked.result;
  choice.chosen = ranked.engine;
  return choice;
}

Answer answer_question(const Network& network) { return choose_and_answer(network).answer; }

}  // namespace priced_routes
