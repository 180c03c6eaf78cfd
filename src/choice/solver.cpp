#include "choice/solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontier/frontier_counter.h"
#include "frontier/frontier_engine.h"
#include "frontier/meet_in_middle.h"
#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/memory_budget.h"
#include "kit/threads.h"
#include "subsets/node_set_counter.h"
#include "subsets/subset_engine.h"
#include "symmetry/near_complete.h"
#include "symmetry/twin_classes.h"
#include "walk/listing_engine.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

namespace {

// The count as a double, to the nearest it can hold; for estimates and words.
double approximately(const WideCount& count) { return std::strtod(count.to_string().c_str(), nullptr); }

// What every step of one choice reads: the network, its rank, and the options resolved.
struct Question {
  const PreparedNetwork& network;
  std::int32_t k;
  unsigned threads;           // at least 1
  std::size_t memory_budget;  // bytes
  ProgressSink* progress;     // may be null
  double allowance_scale;
};

// Appends a phrase to a list of them, ", " between.
void add_phrase(std::string& phrases, const std::string& phrase) {
  if (!phrases.empty()) phrases += ", ";
  phrases += phrase;
}

// The estimate of a last resort whose own estimate was not made (or ran out
// of time): longer than any other, so that it runs last.
inline constexpr double kUnmeasuredSeconds = 1e9;
// A count surely this quick makes the costlier estimates not worth their time.
inline constexpr double kSettledSeconds = 1e-3;
// Where every other way to the k-th cost is estimated to take this long,
// the tenth of a second that meeting in the middle takes to estimate itself
// is worth it.
inline constexpr double kMeetWorthSeconds = 1;
// One way to a result, with what it is expected to cost.
template <class Result>
struct Candidate {
  Engine engine;
  std::string stage;  // what it does, in words, for the progress display
  Estimate estimate;
  std::function<std::optional<Result>(const Deadline*)> run;
};

template <class Result>
struct Winner {
  Engine engine;
  Result result;
};

std::string milliseconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
  return text;
}

// The race of solver.h: the candidates by estimated time, each alone or
// within an allowance, until one answers; none when every one declines.
// What became of each run, and the estimates, are told in `story`.
template <class Result>
std::optional<Winner<Result>> race(std::vector<Candidate<Result>> candidates, const Question& question,
                                   std::string& story) {
  // Only a sure estimate past the budget rules an engine out: an unsure one
  // may be far too high (list lengths are guesses), and the engine declines
  // at its budget by itself.
  std::erase_if(candidates, [&](const Candidate<Result>& candidate) {
    return !std::isfinite(candidate.estimate.seconds) ||
           (candidate.estimate.sure && candidate.estimate.bytes > static_cast<double>(question.memory_budget));
  });
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate<Result>& a, const Candidate<Result>& b) {
    return a.estimate.seconds < b.estimate.seconds;
  });
  std::string estimates;
  for (const Candidate<Result>& candidate : candidates) {
    const double seconds = candidate.estimate.seconds;
    add_phrase(estimates, std::string(engine_name(candidate.engine)) + " " +
                              (seconds != kUnmeasuredSeconds ? milliseconds_text(seconds) : "not estimated") +
                              (candidate.estimate.sure ? "" : "?"));
  }
  const auto tell = [&](const std::string& outcome) {
    add_phrase(story, outcome);
  };
  double growth = 1;
  while (!candidates.empty()) {
    std::vector<Candidate<Result>> out_of_time;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      Candidate<Result>& candidate = candidates[i];
      const double seconds = candidate.estimate.seconds;
      const bool others_left = i + 1 < candidates.size() || !out_of_time.empty();
      const bool clear_lead = candidate.estimate.sure && out_of_time.empty() &&
                              (i + 1 == candidates.size() || candidates[i + 1].estimate.seconds >= kClearLead * seconds);
      std::optional<Deadline> deadline;
      double allowance = 0;
      if (others_left && !clear_lead) {
        const double next = i + 1 < candidates.size() ? candidates[i + 1].estimate.seconds : 0;
        allowance = std::max({kMinAllowanceSeconds, kAllowanceFactor * seconds, kNextShare * next}) * growth *
                    question.allowance_scale;
        deadline = Deadline::after(allowance);
      }
      // A last resort's placeholder is no estimate to tell: the display then goes by the run's own rate.
      if (question.progress != nullptr) question.progress->stage(candidate.stage, seconds != kUnmeasuredSeconds ? seconds : 0);
      const auto start = std::chrono::steady_clock::now();
      std::optional<Result> result = candidate.run(deadline ? &*deadline : nullptr);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::string name(engine_name(candidate.engine));
      if (result) {
        if (question.progress != nullptr) question.progress->advance(1);
        tell(name + " answered in " + milliseconds_text(took) + " (estimates: " + estimates + ")");
        return Winner<Result>{candidate.engine, std::move(*result)};
      }
      if (deadline && deadline->passed()) {
        tell(name + " ran past its allowance of " + milliseconds_text(allowance) + " (stopped after " +
             milliseconds_text(took) + ")");
        out_of_time.push_back(std::move(candidate));
      } else {
        tell(name + " declined");
      }
    }
    candidates = std::move(out_of_time);
    growth *= kAllowanceGrowth;
  }
  return std::nullopt;
}

// Listing's estimate for `priced_routes` routes, sure when the count is exact.
Estimate listing_run_estimate(const Question& question, double priced_routes, bool exact) {
  Estimate estimate = listing_estimate(priced_routes, question.threads);
  estimate.sure = exact;
  return estimate;
}

// Every route walked on the question's threads, the share done reported
// only when the run is estimated to take kListingProgressSeconds or more:
// weighing its prefixes for that takes a thread's time, a quarter of a
// short run's on two cores.
std::optional<Answer> list_routes(const Question& question, double estimated_seconds, const Deadline* deadline) {
  ProgressSink* reported = estimated_seconds >= kListingProgressSeconds ? question.progress : nullptr;
  return listing_answer(question.network, question.k,
                        {.threads = question.threads, .progress = reported, .deadline = deadline});
}

std::string listing_stage(double priced_routes, bool exact) {
  const bool small = exact && priced_routes < 1e6;
  return std::string("listing ") + (small ? "" : "about ") + rough_count(priced_routes) + " priced routes";
}

// What the count stage gave: the count, and the whole answer where listing counted.
struct Counted {
  WideCount count;
  std::optional<Answer> answer;  // the whole answer, when the counting run gave the k-th too
};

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

std::vector<Candidate<Counted>> counting_candidates(const Question& question) {
  const PreparedNetwork& network = question.network;
  std::vector<Candidate<Counted>> candidates;
  const int m = network.inner_nodes();
  candidates.push_back({Engine::subset, "counting the priced routes through the subsets of " + std::to_string(m) + " nodes",
                        subset_estimate(network, 0, question.threads, std::nullopt,
                                        {.memory_budget = question.memory_budget}),
                        [&question](const Deadline* deadline) -> std::optional<Counted> {
                          const std::optional<Answer> counted = subset_answer(question.network, 0, subset_options(question, deadline));
                          if (!counted) return std::nullopt;
                          return Counted{counted->count, std::nullopt};
                        }});
  const auto count_only = [](std::optional<WideCount> count) -> std::optional<Counted> {
    if (!count) return std::nullopt;
    return Counted{*count, std::nullopt};
  };
  candidates.push_back({Engine::twin_classes, "counting the priced routes by classes of interchangeable nodes",
                        twin_class_estimate(network, {.memory_budget = question.memory_budget}),
                        [&question, count_only](const Deadline* deadline) {
                          return count_only(twin_class_count(
                              question.network, {.memory_budget = question.memory_budget, .deadline = deadline}));
                        }});
  candidates.push_back({Engine::near_complete, "counting the priced routes around the missing pairs",
                        near_complete_estimate(network, {.memory_budget = question.memory_budget}),
                        [&question, count_only](const Deadline* deadline) {
                          return count_only(near_complete_count(
                              question.network, {.memory_budget = question.memory_budget, .deadline = deadline}));
                        }});
  candidates.push_back({Engine::node_sets,
                        "counting the priced routes over the 2^" + std::to_string(network.inner_nodes()) +
                            " sets of inner nodes",
                        node_set_estimate(network, question.threads),
                        [&question, count_only](const Deadline* deadline) {
                          return count_only(node_set_count(question.network,
                                                           {.threads = question.threads, .deadline = deadline}));
                        }});
  // The estimates above are formulas or a glance at the network; the two
  // below build frontier layers or walk a thousand routes, milliseconds that
  // a count already known to take less need not wait for.
  const bool settled = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate<Counted>& candidate) {
    return candidate.estimate.sure && candidate.estimate.seconds < kSettledSeconds &&
           candidate.estimate.bytes <= static_cast<double>(question.memory_budget);
  });
  if (!settled) {
    // The counter streams the frontier's layers that the frontier engine
    // keeps for its cost lists: as fast or faster on every benchmark network
    // (twice as fast past width 12), so the engine counts only where the
    // counter cannot.
    const Estimate counter = frontier_counter_estimate(network, question.threads, question.memory_budget);
    candidates.push_back({Engine::frontier_counter,
                          "counting the priced routes over the frontier states, two layers at a time", counter,
                          [&question, count_only](const Deadline* deadline) {
                            return count_only(frontier_counter_count(
                                question.network, {.threads = question.threads,
                                                   .memory_budget = question.memory_budget,
                                                   .deadline = deadline}));
                          }});
    if (!std::isfinite(counter.seconds)) {
      candidates.push_back({Engine::frontier, "counting the priced routes over the frontier states",
                            frontier_estimate(network, 0, question.threads),
                            [&question](const Deadline* deadline) -> std::optional<Counted> {
                              const std::optional<Answer> counted =
                                  frontier_answer(question.network, 0, frontier_options(question, deadline));
                              if (!counted) return std::nullopt;
                              return Counted{counted->count, std::nullopt};
                            }});
    }
  }
  // Listing counts and ranks in one run, so it answers the whole question here.
  const double routes = settled ? 0 : estimated_priced_routes(network, kEstimateWalks);
  const Estimate listing = settled ? Estimate{.seconds = kUnmeasuredSeconds, .sure = false}
                                   : listing_run_estimate(question, routes, false);
  candidates.push_back({Engine::listing, settled ? "listing the priced routes" : listing_stage(routes, false), listing,
                        [&question, listing](const Deadline* deadline) -> std::optional<Counted> {
                          const std::optional<Answer> answer = list_routes(question, listing.seconds, deadline);
                          if (!answer) return std::nullopt;
                          return Counted{answer->count, answer};
                        }});
  return candidates;
}

std::vector<Candidate<Answer>> ranking_candidates(const Question& question, const Counted& counted) {
  const PreparedNetwork& network = question.network;
  const std::int32_t k = question.k;
  std::vector<Candidate<Answer>> candidates;
  const Estimate frontier = frontier_estimate(network, k, question.threads);
  candidates.push_back({Engine::frontier, "ranking the costs by the frontier states' lists", frontier,
                        [&question](const Deadline* deadline) {
                          return frontier_answer(question.network, question.k, frontier_options(question, deadline));
                        }});
  const Estimate subset = subset_estimate(network, k, question.threads, counted.count,
                                          {.memory_budget = question.memory_budget});
  candidates.push_back({Engine::subset, "ranking the costs by the subsets' lists", subset,
                        [&question](const Deadline* deadline) {
                          return subset_answer(question.network, question.k, subset_options(question, deadline));
                        }});
  // Listing's counts are 64-bit words: past one it is never a candidate.
  if (counted.count.fits_word()) {
    const double routes = approximately(counted.count);
    const Estimate listing = listing_run_estimate(question, routes, true);
    candidates.push_back({Engine::listing, listing_stage(routes, true), listing,
                          [&question, listing](const Deadline* deadline) {
                            return list_routes(question, listing.seconds, deadline);
                          }});
  }
  // The walk needs no count and never declines but for its deadline, so it
  // stays a candidate even where its sample found no rate: last, then.
  Estimate walk = threshold_estimate(network, k, question.threads);
  if (!std::isfinite(walk.seconds)) walk = {.seconds = kUnmeasuredSeconds, .sure = false};
  // Meeting in the middle pays where the walk takes long (large ranks) on a
  // narrow frontier; its estimate is a short run of up to a tenth of a
  // second, which only a choice among long runs is worth.
  const bool all_long = std::all_of(candidates.begin(), candidates.end(), [&](const Candidate<Answer>& candidate) {
    return candidate.estimate.seconds >= kMeetWorthSeconds;
  });
  if (all_long && walk.seconds >= kMeetWorthSeconds && network.frontier_plan().width <= kMeetWidestFrontier) {
    const std::optional<std::uint64_t> known =
        counted.count.fits_word() ? std::optional(counted.count.low_word()) : std::nullopt;
    candidates.push_back({Engine::meet_in_middle, "meeting the frontier's cost lists in the middle",
                          meet_in_middle_estimate(network, k, question.threads, question.memory_budget),
                          [&question, known, &counted](const Deadline* deadline) -> std::optional<Answer> {
                            const std::optional<RankedCost> ranked = meet_in_middle_kth(
                                question.network, question.k,
                                {.threads = question.threads,
                                 .memory_budget = question.memory_budget,
                                 .deadline = deadline,
                                 .known_count = known});
                            if (!ranked) return std::nullopt;
                            return Answer{counted.count, ranked->kth};
                          }});
  }
  candidates.push_back({Engine::threshold, "walking the routes cheaper than the k-th cost", walk,
                        [&question, &counted](const Deadline* deadline) -> std::optional<Answer> {
                          const std::optional<RankedCost> ranked = threshold_kth(
                              question.network, question.k,
                              {.threads = question.threads,
                               .known_count = counted.count.fits_word() ? std::optional(counted.count.low_word())
                                                                        : std::nullopt,
                               .progress = question.progress,
                               .deadline = deadline});
                          if (!ranked) return std::nullopt;
                          return Answer{counted.count, ranked->kth};
                        }});
  return candidates;
}

// Milliseconds since the last lap, for the explanation's stages.
class Stopwatch {
 public:
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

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

std::string_view engine_name(Engine engine) {
  switch (engine) {
    case Engine::quick_listing: return "quick listing";
    case Engine::frontier: return "frontier";
    case Engine::subset: return "subset";
    case Engine::listing: return "listing";
    case Engine::twin_classes: return "twin classes";
    case Engine::near_complete: return "near complete";
    case Engine::node_sets: return "node sets";
    case Engine::frontier_counter: return "frontier counter";
    case Engine::threshold: return "threshold walk";
    case Engine::meet_in_middle: return "meet in the middle";
    case Engine::none: break;
  }
  return "none";
}

Choice choose_and_answer(const Network& network, const SolverOptions& options) {
  const FinishOnExit finish{options.progress};
  Stopwatch stopwatch;
  const PreparedNetwork prepared(network);
  const std::int32_t k = network.k;
  const Question question{prepared,
                          k,
                          options.threads != 0 ? options.threads : usable_cpus(),
                          options.memory_budget != 0 ? options.memory_budget : process_memory_budget(),
                          options.progress,
                          options.allowance_scale};
  Choice choice;
  Explanation& explanation = choice.explanation;
  explanation.edges = prepared.edges_read();
  explanation.edges_kept = prepared.graph().edge_count();
  explanation.inner_nodes = prepared.inner_nodes();
  explanation.threads = std::min(question.threads, kMaxThreads);
  explanation.memory_budget = question.memory_budget;
  explanation.prepare_ms = stopwatch.lap();

  std::optional<Answer> quick = quick_listing_answer(prepared, k, kQuickListingSteps);
  explanation.quick_listing_ms = stopwatch.lap();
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
  Winner<Counted> counted = *race(counting_candidates(question), question, story);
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
  const Winner<Answer> ranked = *race(ranking_candidates(question, counted.result), question, story);
  explanation.answering_ms = stopwatch.lap();
  explanation.reason += "; k-th cost: " + story;
  choice.answer = ranked.result;
  choice.chosen = ranked.engine;
  return choice;
}

Answer answer_question(const Network& network) { return choose_and_answer(network).answer; }

}  // namespace priced_routes
