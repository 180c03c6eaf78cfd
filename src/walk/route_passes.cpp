#include "walk/route_passes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <random>
#include <utility>

#include "kit/threads.h"
#include "walk/pass_progress.h"
#include "walk/route_walker.h"

namespace priced_routes {

namespace {

// A pass projects its costs from the prefixes walked whole once it has
// walked at least this share of them (1 / this).
constexpr std::uint64_t kProjectionShare = 16;

// The tallies of every walker added up, and the pass's end and scale from
// what they walked whole, cut short and skipped.
PassResult gather(const WalkSetup& setup, const PassState& state, std::vector<Walker>& walkers) {
  std::size_t whole = 0;
  std::size_t lost = 0;
  std::uint64_t met_in_whole = 0;
  for (const Walker& walker : walkers) {
    whole += walker.prefixes_walked;
    lost += walker.prefixes_cut_short + walker.prefixes_skipped;
    met_in_whole += walker.met_in_whole;
  }
  // A halt after the last prefix loses nothing.
  PassResult result{lost == 0 ? PassEnd::complete : end_of(state), walkers.front().take_tallies(), 1};
  std::size_t kept = result.tallies.kept.size();
  for (std::size_t i = 1; i < walkers.size(); ++i) kept += walkers[i].tallies.kept.size();
  result.tallies.kept.reserve(kept);
  for (std::size_t i = 1; i < walkers.size(); ++i) {
    Tallies part = walkers[i].take_tallies();
    add_tallies(result.tallies, part);
  }
  const std::uint64_t met = result.tallies.below + result.tallies.within;
  if (lost != 0 && whole != 0 && met_in_whole != 0 && met != 0) {
    const double estimated_total = static_cast<double>(met_in_whole) * static_cast<double>(setup.prefixes.size()) /
                                   static_cast<double>(whole);
    result.scale = std::max(1.0, estimated_total / static_cast<double>(met));
  }
  return result;
}

// Every prefix walked by the team's threads, each with a walker of its own
// taking the next prefix from a shared index: the calling thread among them,
// or, when progress is reported, reporting while the others walk.
PassResult walk_shared(WalkSetup& setup, const Pass& pass) {
  const bool reporting = setup.progress.active();
  if (!setup.team) setup.team.emplace(std::min(setup.threads + (reporting ? 1u : 0u), kMaxThreads));
  ThreadTeam& team = *setup.team;
  // A walker for each thread that runs (the reporter waits for the walkers,
  // so it needs one beside it).
  const unsigned threads = team.running();
  const bool caller_reports = reporting && threads > 1;
  PassState state;
  std::atomic<std::size_t> next{0};
  SharedPassProgress progress;
  const bool projecting = pass.projected_past != kNoLimit;
  const std::uint64_t fewest_whole = std::max<std::uint64_t>(1, setup.prefixes.size() / kProjectionShare);
  const double prefixes = static_cast<double>(setup.prefixes.size());
  // After a prefix walked whole: the pass halts when its projection is far
  // past the aim and what it met already proves enough.
  auto project = [&state, &pass, fewest_whole, prefixes](std::uint64_t fresh) {
    const std::uint64_t whole = state.whole.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t met_whole = state.met_whole.fetch_add(fresh, std::memory_order_relaxed) + fresh;
    if (whole >= fewest_whole && state.met.load(std::memory_order_relaxed) >= pass.proven_at_least &&
        static_cast<double>(met_whole) * prefixes / static_cast<double>(whole) > static_cast<double>(pass.projected_past)) {
      state.halt.store(true, std::memory_order_relaxed);
    }
  };
  auto walk_prefixes = [&setup, &next, &progress, reporting, projecting, &project](Walker& walker) {
    for (;;) {
      const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= setup.prefixes.size()) return;
      if (walker.halted()) {
        ++walker.prefixes_skipped;
      } else {
        const std::uint64_t met_before = walker.tallies.below + walker.tallies.within;
        walker.walk(setup.prefixes[index]);
        if (walker.halted()) {
          ++walker.prefixes_cut_short;
          walker.check_in();
        } else {
          ++walker.prefixes_walked;
          const std::uint64_t fresh = walker.tallies.below + walker.tallies.within - met_before;
          walker.met_in_whole += fresh;
          walker.check_in();
          if (projecting) project(fresh);
        }
      }
      if (reporting) progress.prefix_done(index);
    }
  };
  std::vector<Walker> walkers;
  const unsigned walking = caller_reports ? threads - 1 : threads;
  walkers.reserve(walking);  // never moved while a thread holds one
  for (unsigned i = 0; i < walking; ++i) walkers.emplace_back(setup.bounds, pass, state, setup.deadline, kNoLimit);
  // One item per thread, each walking prefixes until none is left: while
  // prefixes are left every thread holds at most one, so the caller always
  // gets one; an item taken after that finds nothing to do.
  bool reported = false;  // the caller's alone
  // A failure, of a walker or of the sink, halts the pass (the walkers stop
  // at their next look) and frees the reporter; share() throws it again.
  auto work = [&](unsigned thread, std::size_t) {
    try {
      if (!caller_reports || thread != 0) {
        walk_prefixes(walkers[caller_reports ? thread - 1 : thread]);
      } else if (!reported) {
        reported = true;
        progress.report_until_done(setup.bounds, setup.prefixes, setup.prefix_weights, setup.progress);
      }
    } catch (...) {
      state.halt.store(true, std::memory_order_relaxed);
      progress.abandon();
      throw;
    }
  };
  team.share(threads, threads, work);
  return gather(setup, state, walkers);
}

// The prefixes of the routes a pass cut at `cut` admits, in a shuffled (but
// fixed) order, so that the prefixes a stopped pass walked are a fair sample.
void cut_into_prefixes(WalkSetup& setup, Cost cut) {
  setup.prefixes = split_routes(setup.bounds, kPrefixTarget, cut);
  std::shuffle(setup.prefixes.begin(), setup.prefixes.end(), std::mt19937_64(1));
  setup.prefixes_cut = cut;
  setup.prefix_weights.clear();
}

// run_pass, but for the steps it adds to setup.steps.
PassResult run_one_pass(WalkSetup& setup, const Pass& pass) {
  setup.progress.begin(setup.pass_weight);
  const Cost cut = pass.cut_above ? pass.window.hi : kNoRoute;
  if (setup.prefixes.empty()) {
    const bool limited = setup.threads > 1 || setup.give_up_past_serial_steps;
    PassState state;
    Walker alone(setup.bounds, pass, state, setup.deadline, limited ? setup.serial_steps : kNoLimit);
    alone.walk(Prefix::root());
    if (!alone.abandoned()) return {end_of(state), alone.take_tallies(), 1};
    // A walk that gives up returns what it met before; one that goes on
    // shared throws its tallies away, their steps spent.
    if (setup.give_up_past_serial_steps) return {PassEnd::too_long, alone.take_tallies(), 1};
    setup.steps += alone.take_tallies().steps;
    cut_into_prefixes(setup, cut);
  } else if (cut > setup.prefixes_cut) {
    cut_into_prefixes(setup, cut);
  }
  return walk_shared(setup, pass);
}

}  // namespace

PassResult run_pass(WalkSetup& setup, const Pass& pass) {
  const auto start = std::chrono::steady_clock::now();
  if (setup.steps > kTightenPast && pass.cut_above) setup.bounds.tighten();
  PassResult result = run_one_pass(setup, pass);
  setup.steps += result.tallies.steps;
  ++setup.passes;
  setup.log.push_back({pass.window, pass.tally, result.end, result.tallies.steps,
                       result.tallies.below + result.tallies.within,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
  return result;
}

}  // namespace priced_routes
