#include "walk/listing_engine.h"

#include <algorithm>
#include <random>
#include <utility>

#include "kit/estimate.h"
#include "kit/threads.h"
#include "walk/completion_bounds.h"
#include "walk/pass_terms.h"
#include "walk/rank_narrowing.h"
#include "walk/route_passes.h"
#include "walk/route_prefixes.h"

namespace priced_routes {

namespace {

// `sample`, when not null, is told the first pass's steps, its priced
// routes and the seconds of its walk.
std::optional<Answer> answer_by_listing(const RouteGraph& graph, std::int32_t k, const ListingOptions& options,
                                        bool quick, WalkSample* sample = nullptr) {
  if (graph.n == 0) return Answer{};
  WalkSetup setup(graph);
  if (setup.bounds.to_target.full[1] == kNoRoute) return Answer{};
  setup.threads = threads_to_use(options.threads);
  setup.serial_steps = options.serial_steps;
  setup.give_up_past_serial_steps = quick;
  setup.deadline = options.deadline;
  setup.job = options.job;
  const int bits = std::clamp(options.histogram_bits, 1, 16);

  const bool wants_kth = k >= 1;
  const Pass pass{wants_kth ? Tally::histogram : Tally::count,
                  split_window(setup.bounds.to_target.halved[1], heaviest_route_bound(graph), bits), false};
  // Each pass narrows the shift by `bits` at least, and one of shift 0 is the last.
  const int most_passes = wants_kth ? 1 + (pass.window.shift + bits - 1) / bits : 1;
  setup.progress = PhaseProgress(options.progress);
  setup.pass_weight = 1.0 / most_passes;
  // A sample is timed in this thread's own CPU time (the quick listing runs
  // on the caller alone), so that a slice of the machine taken by another
  // process does not make the walk look slow.
  const double start = thread_seconds();
  PassResult first = run_pass(setup, pass);
  if (sample != nullptr) {
    *sample = {.steps = setup.steps, .priced_routes = first.tallies.count, .seconds = thread_seconds() - start};
  }
  if (first.end != PassEnd::complete) return std::nullopt;
  // Later passes cut branches the first walked, so they finish within its steps.
  setup.give_up_past_serial_steps = false;
  Answer answer{WideCount(first.tallies.count), std::nullopt};
  if (!wants_kth || static_cast<std::uint64_t>(k) > first.tallies.count) return answer;
  answer.kth = narrow_to_rank(setup, pass, std::move(first.tallies.histogram), static_cast<std::uint64_t>(k), bits,
                              options.kept_costs);
  if (!answer.kth) return std::nullopt;
  return answer;
}

}  // namespace

std::optional<Answer> listing_answer(const PreparedNetwork& network, std::int32_t k, const ListingOptions& options) {
  std::optional<Answer> answer = answer_by_listing(network.graph(), k, options, false);
  if (answer) PhaseProgress(options.progress).done();
  return answer;
}

double estimated_priced_routes(const PreparedNetwork& network, int walks) {
  const RouteGraph& graph = network.graph();
  if (graph.n < 2 || walks < 1) return 0;
  const NodeSet nodes = ((NodeSet{1} << graph.n) - 1) << 1;
  if (live_among(graph, node_bit(1), nodes) == 0) return 0;
  std::mt19937_64 random(1);
  return estimated_routes_below(graph, nodes, Prefix::root(), walks, random);
}

std::optional<Answer> quick_listing_answer(const PreparedNetwork& network, std::int32_t k, std::uint64_t steps,
                                           WalkSample* sample) {
  ListingOptions options;
  options.threads = 1;
  options.serial_steps = steps;
  return answer_by_listing(network.graph(), k, options, true, sample);
}

Estimate listing_estimate(double priced_routes, unsigned threads, const ListingRates& rates, unsigned ranks) {
  const unsigned used = std::clamp(threads, 1u, kMaxThreads);
  const double shares = thread_spread(used, rates.thread_gain) * std::max(ranks, 1u);
  const double walk = priced_routes / rates.routes_per_second;
  const double seconds = used == 1 && ranks <= 1 ? walk : kCutSteps / rates.steps_per_second + walk / shares;
  // Its histograms and kept costs (a few megabytes a thread) lie outside the counting engines' budget.
  return {.seconds = seconds, .bytes = 0, .sure = true};
}

}  // namespace priced_routes
