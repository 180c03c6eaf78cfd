// The race within allowances, by which a step of the choice (solver.h)
// tries its candidates where estimates are close or unsure.
//
// Candidates whose estimate is not finite, or surely past the memory
// budget, are dropped; the rest run cheapest first (an unsure estimate of
// much memory weighed as kUnsureWeight times its own), each within an
// allowance (kAllowanceFactor times its estimate, or kNextShare of the next
// one's, at least kMinAllowanceSeconds; an unsure one at most the estimate
// of the cheapest sure one behind it, or its own), keeping the first that
// finishes.
// One that runs out of its allowance is tried again after the others with
// an allowance kAllowanceGrowth times larger, so that no estimate, however
// wrong, costs more than a constant factor of the best engine's time. A
// candidate whose estimate is sure and kClearLead times smaller than the
// next one's runs without an allowance, as does the last one left; one that
// declines is dropped. What became of each run, and the estimates, are told
// in phrases for the explanation. Tested in tests/choice/solver_test.cpp
// (every allowance made tiny must not change the answer).
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "choice/engine_catalogue.h"
#include "choice/question.h"
#include "kit/deadline.h"
#include "kit/estimate.h"

namespace priced_routes {

// An unsure or close candidate may take this many times its estimate, or
// this share of the next one's estimate, whichever is more (and at least the
// floor), before the next is tried: an estimate that is off costs at most
// that share more than the next engine. Each later round multiplies the
// allowance by the growth. A candidate runs alone when its estimate is sure
// and the next one's is kClearLead times as large. Three times: the walk's
// unsure estimates at large ranks came within 0.5 to 1.9 times its time on
// new seeds, and one past twice lost a four-second walk to a listing of 45.
inline constexpr double kAllowanceFactor = 3;
inline constexpr double kNextShare = 0.5;
inline constexpr double kMinAllowanceSeconds = 0.05;
inline constexpr double kAllowanceGrowth = 8;
inline constexpr double kClearLead = 4;
// Candidates run in the order of their estimates, but an unsure one that
// needs more than kUnsureMemoryShare of the budget counts as kUnsureWeight
// times its own: its memory is as unsure as its time, and a decline at the
// budget costs all the time it ran, so a sure estimate close behind is the
// better bet. The frontier counter's unsure forecasts of its largest layer
// came within 0.9 to 7.4 times on random networks of 30 nodes and 120 edges,
// and one forecast at 29 s and 580 MB ran first for 26 s before it declined
// at 1.5 GiB, where node sets, estimated at 39 s, counted in 30. One of
// little memory keeps its place: on a ladder of 2 x 24 nodes the frontier
// engine's unsure 80 ms was four times its time, and listing, sure of 78 ms,
// took that.
inline constexpr double kUnsureWeight = 1.5;
inline constexpr double kUnsureMemoryShare = 0.25;

// The estimate of a last resort whose own estimate was not made (or ran out
// of time): longer than any other, so that it runs last.
inline constexpr double kUnmeasuredSeconds = 1e9;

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

// Appends a phrase to a list of them, ", " between.
void add_phrase(std::string& phrases, const std::string& phrase);

// "1.23 ms": three significant digits.
std::string milliseconds_text(double seconds);

// The candidates' estimates in their order, as the explanation tells them.
template <class Result>
std::string estimates_text(const std::vector<Candidate<Result>>& candidates) {
  std::string estimates;
  for (const Candidate<Result>& candidate : candidates) {
    const double seconds = candidate.estimate.seconds;
    add_phrase(estimates, std::string(engine_name(candidate.engine)) + " " +
                              (seconds != kUnmeasuredSeconds ? milliseconds_text(seconds) : "not estimated") +
                              (candidate.estimate.sure ? "" : "?"));
  }
  return estimates;
}

// The candidates by estimated time, each alone or within an allowance,
// until one answers; none when every one declines. What became of each run,
// and the estimates, are told in `story`.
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
  const auto weighed = [&](const Estimate& estimate) {
    const bool large = estimate.bytes > kUnsureMemoryShare * static_cast<double>(question.memory_budget);
    return estimate.seconds * (estimate.sure || !large ? 1 : kUnsureWeight);
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate<Result>& a, const Candidate<Result>& b) {
    return weighed(a.estimate) < weighed(b.estimate);
  });
  const std::string estimates = estimates_text(candidates);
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
        allowance = std::max({kMinAllowanceSeconds, kAllowanceFactor * seconds, kNextShare * next});
        // An unsure candidate takes no longer than the cheapest sure one
        // behind it would in all: past that, the sure one is the better bet.
        const auto sure_later = std::find_if(candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1, candidates.end(),
                                             [](const Candidate<Result>& later) { return later.estimate.sure; });
        if (!candidate.estimate.sure && sure_later != candidates.end()) {
          allowance = std::min(allowance, std::max({kMinAllowanceSeconds, seconds, sure_later->estimate.seconds}));
        }
        allowance *= growth * question.allowance_scale;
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
        add_phrase(story, name + " answered in " + milliseconds_text(took) + " (estimates: " + estimates + ")");
        return Winner<Result>{candidate.engine, std::move(*result)};
      }
      if (deadline && deadline->passed()) {
        add_phrase(story, name + " ran past its allowance of " + milliseconds_text(allowance) + " (stopped after " +
                              milliseconds_text(took) + ")");
        out_of_time.push_back(std::move(candidate));
      } else {
        add_phrase(story, name + " declined");
      }
    }
    candidates = std::move(out_of_time);
    growth *= kAllowanceGrowth;
  }
  return std::nullopt;
}

}  // namespace priced_routes
