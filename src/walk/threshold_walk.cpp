#include "walk/threshold_walk.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kit/threads.h"
#include "walk/completion_bounds.h"
#include "walk/pass_terms.h"
#include "walk/rank_narrowing.h"
#include "walk/route_passes.h"
#include "walk/route_prefixes.h"

namespace priced_routes {

namespace {

// What a stopped pass saw: the buckets of its window over the prefixes it
// walked, scaled by `scale` (costs per cost seen) to estimate the whole.
struct Sample {
  Window window;
  std::vector<std::uint64_t> histogram;
  double scale = 1;

  Cost bucket_top(std::size_t bucket) const {
    return std::min(window.hi, window.lo + (static_cast<Cost>(bucket + 1) << window.shift) - 1);
  }
  // The costs seen in the buckets that lie wholly at or below `cost`.
  std::uint64_t seen_up_to(Cost cost) const {
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < histogram.size() && bucket_top(b) <= cost; ++b) seen += histogram[b];
    return seen;
  }
  // The top of the first bucket above `low` where `exact_low` plus the
  // costs seen above low, times `weight`, reach `wanted`; none if none does.
  std::optional<Cost> first_reaching(Cost low, std::uint64_t exact_low, double weight, double wanted) const {
    double total = static_cast<double>(exact_low);
    for (std::size_t b = 0; b < histogram.size(); ++b) {
      if (bucket_top(b) <= low) continue;
      total += weight * static_cast<double>(histogram[b]);
      if (total >= wanted) return bucket_top(b);
    }
    return std::nullopt;
  }
};

// Networks of at least this mean degree extrapolate with the exponential
// law too. Measured, with the sample aimed above k: walks to 3e7 on one
// thread took 1.03 to 2.2 times fewer steps with it than with the power
// alone on king grids of 4x10, 3x12 and 7x7, a grid of 7x7, random 49 (98
// edges) and complete 26 and 49; walks to 2^31 - 1 on 15 threads 1.07 to
// 1.2 times fewer on the king grids and complete networks (mean degree 5.6
// to 48), but 1.3 and 1.5 times more on the grid and random 49 (3.4 and 4).
constexpr int kExponentialMeanDegree = 5;

// A pass below k whose count lies more than kFarReach times below the aim
// extrapolates to a kFirstReach-th of the aim first. From so far below, a
// pass aimed at k, or held to the most growth a pass may take, landed
// between a tenth of k and k: about as long as the answer's own, for
// nothing (a seventh to a third of every step on complete 26 and 49, king
// 4x10 and random 30 / 120 at k = 2^31 - 1; on king 7x7 with weights 1..5,
// five passes stopped past twice k). The nearer aim costs a pass of some 5%
// to 13% of k, from which the aim lies 10 to 30 times away.
constexpr double kFarReach = 64;
constexpr double kFirstReach = 16;

class ThresholdSearch {
 public:
  ThresholdSearch(const PreparedNetwork& network, std::int32_t k, const ThresholdOptions& options)
      : setup_(network.graph()), options_(options), rank_(static_cast<std::uint64_t>(k)) {
    setup_.threads = threads_to_use(options.threads);
    setup_.serial_steps = options.serial_steps;
    setup_.deadline = options.deadline;
    setup_.job = options.job;
    setup_.progress = PhaseProgress(options.progress);
    setup_.pass_weight = 0;  // the bracket's passes are of unknown number: they report nothing
    bits_ = std::clamp(options.histogram_bits, 1, 16);
    const double factor = std::clamp(options.early_stop_factor, 1.0, 1e6);
    stop_past_ = std::max(rank_, static_cast<std::uint64_t>(factor * static_cast<double>(rank_)));
    const double projected = std::clamp(options.projected_stop_factor, 0.0, 1e6) * static_cast<double>(stop_past_);
    projected_past_ = projected > 0 ? static_cast<std::uint64_t>(projected) : kNoLimit;
    aim_ = static_cast<double>(rank_) * (1 + (factor - 1) / 4);
    const double cut_aim = std::clamp(options.cut_aim_factor, 0.0, 1e6) * static_cast<double>(rank_);
    cut_aim_ = cut_aim >= 1 ? static_cast<std::uint64_t>(cut_aim) : kNoLimit;
    cheapest_ = setup_.bounds.to_target.halved[1];
    top_ = heaviest_route_bound(setup_.bounds.graph);
    low_ = cheapest_ - 1;
    const RouteGraph& graph = setup_.bounds.graph;
    exponential_too_ = 2 * graph.edge_count() >= kExponentialMeanDegree * graph.n;
  }

  bool reaches_target() const { return setup_.bounds.to_target.full[1] != kNoRoute; }
  std::optional<RankedCost> run();
  ThresholdStats stats() const {
    ThresholdStats stats = stats_;
    stats.passes = setup_.passes;
    stats.steps = setup_.steps;
    for (const PassRecord& record : setup_.log) {
      const char tally = record.tally == Tally::count ? 'c' : record.tally == Tally::histogram ? 'h' : 'k';
      stats.log.push_back({record.window.lo, record.window.hi, tally, record.end == PassEnd::stopped, record.steps,
                           record.met, record.pieces, record.seconds});
    }
    return stats;
  }

 private:
  Cost next_threshold();

  WalkSetup setup_;
  const ThresholdOptions& options_;
  std::uint64_t rank_;
  int bits_ = 16;
  std::uint64_t stop_past_ = 0;
  std::uint64_t projected_past_ = kNoLimit;  // a pass that projects more stops once it has met k
  double aim_ = 0;
  std::uint64_t cut_aim_ = kNoLimit;  // a pass's sample lowers its cut to about this many costs
  Cost cheapest_ = 0;
  Cost top_ = 0;                 // above every priced cost
  Cost low_ = 0;                 // fewer than k costs at or below it ...
  std::uint64_t at_most_low_ = 0;  // ... exactly this many
  std::optional<Cost> high_;     // at least k costs at or below it
  Cost last_stopped_ = kNoRoute;  // the lowest threshold at which a pass stopped
  Cost distance_ = 0;            // of the next growing threshold above the cheapest cost
  std::optional<Sample> sample_;
  std::optional<Cost> grown_;  // extrapolated from the last pass that completed below k
  bool exponential_too_ = false;  // the network is dense enough for the exponential law (extrapolated)
  bool just_stopped_ = false;  // the last pass stopped
  ThresholdStats stats_;
};

// The threshold where the count at or below it is expected to reach `aim`,
// from the exact counts of a pass that completed below k: the count grows
// about as a power of the distance above the cheapest cost, whose exponent
// is read off the window's top (from where the count was a sixteenth of
// its end). The exponent grows with the distance on grids, so this tends
// to fall short, which costs a pass of fewer than k costs, rather than
// overshoot; on denser networks the count grows more nearly as an
// exponential of the threshold, and `exponential_too` puts the threshold
// no further than halfway to where that would reach the aim.
std::optional<Cost> extrapolated(const Sample& exact, Cost cheapest, std::uint64_t exact_below, std::uint64_t at_most,
                                 double aim, bool exponential_too) {
  constexpr std::uint64_t kFewest = 256;  // fewer costs tell too little of the growth
  // The most the distance grows in one pass, where the law is read: on dense
  // networks the exponent shrinks as the distance grows, so reading far
  // ahead overshoots into a stopped pass.
  constexpr double kMostGrowth = 1.5;
  if (at_most < kFewest) return std::nullopt;
  std::uint64_t count = exact_below;
  for (std::size_t b = 0; b < exact.histogram.size(); ++b) {
    count += exact.histogram[b];
    const Cost x = exact.bucket_top(b);
    if (16 * count < at_most || x >= exact.window.hi) continue;
    const double near = static_cast<double>(x - cheapest + 1);
    const double far = static_cast<double>(exact.window.hi - cheapest + 1);
    const double exponent = std::log(static_cast<double>(at_most) / static_cast<double>(count)) / std::log(far / near);
    if (!(exponent > 0)) return std::nullopt;
    const double distance = far * std::exp(std::log(aim / static_cast<double>(at_most)) / exponent);
    const double power = std::min(distance, kMostGrowth * far);
    // The count as an exponential of the threshold, at the same two points.
    const double rate = std::log(static_cast<double>(at_most) / static_cast<double>(count)) / (far - near);
    const double exponential = far + std::log(aim / static_cast<double>(at_most)) / rate;
    return cheapest - 1 + static_cast<Cost>(exponential_too ? std::min(power, (power + exponential) / 2) : power);
  }
  return std::nullopt;
}

Cost ThresholdSearch::next_threshold() {
  if (!high_) {
    Cost threshold = std::min(top_, cheapest_ + distance_);
    distance_ = distance_ == 0 ? 1 : 2 * distance_;
    if (grown_) {
      threshold = std::min(threshold, *grown_);
      distance_ = std::max<Cost>(distance_, 2 * (threshold - cheapest_));
    }
    return std::max(threshold, low_ + 1);
  }
  Cost threshold = *high_;
  if (grown_) threshold = std::min(threshold, *grown_);
  if (sample_ && sample_->scale > 1) {
    // Aimed at k itself, the estimate fell short about half the time, which
    // costs a whole pass of nearly k and another to the answer (king 4x10
    // at 3e7 walked 45.8 million steps, 37.6 million aimed above).
    const std::optional<Cost> estimate =
        sample_->first_reaching(low_, at_most_low_, sample_->scale, aim_);
    if (estimate) threshold = std::min(threshold, *estimate);
  }
  // Right after a stop, no further than halfway to it: where a few heavy
  // prefixes hold most costs, a sample says little, and falling short
  // leaves a pass whose buckets the power law can read.
  if (just_stopped_) threshold = std::min(threshold, low_ + (*high_ - low_ + 1) / 2);
  if (threshold >= last_stopped_) threshold = low_ + (*high_ - low_ + 1) / 2;  // it would stop again: halve
  return std::max(threshold, low_ + 1);
}

std::optional<RankedCost> ThresholdSearch::run() {
  for (;;) {
    if (deadline_passed(setup_)) return std::nullopt;
    if (high_ && *high_ == low_ + 1) return RankedCost{*high_};
    const Cost threshold = next_threshold();
    // A pass over one value can only tell whether it holds the k-th: it stops at k.
    const std::uint64_t stop_past = threshold == low_ + 1 ? rank_ - 1 : stop_past_;
    // A pass whose projection is past the stop stops once it proves k: the
    // costs met then bring high down to T or below.
    const bool one_value = threshold == low_ + 1;
    const Pass aimed{Tally::histogram,
                     split_window(low_ + 1, threshold, bits_),
                     true,
                     stop_past,
                     one_value ? kNoLimit : rank_,
                     one_value ? kNoLimit : projected_past_,
                     one_value ? kNoLimit : cut_aim_,
                     at_most_low_};
    PassResult result = run_pass(setup_, aimed);
    Tallies& tallies = result.tallies;
    // A complete pass whose sample lowered its cut walked (low, walked_to]:
    // it is taken as a pass at that threshold.
    Pass pass = aimed;
    if (result.end == PassEnd::complete) pass.window.hi = result.walked_to;
    const Cost walked_to = pass.window.hi;
    if (walked_to < threshold) ++stats_.lowered_cuts;
    if (result.end == PassEnd::out_of_time) return std::nullopt;
    just_stopped_ = result.end == PassEnd::stopped;
    if (result.end == PassEnd::stopped) {
      ++stats_.stopped_passes;
      last_stopped_ = threshold;
      // The costs seen are some of those in the window: with the exact count
      // below it, wherever they reach k so does the whole.
      Sample seen{pass.window, std::move(tallies.histogram), result.scale};
      high_ = seen.first_reaching(low_, at_most_low_, 1, static_cast<double>(rank_)).value_or(threshold);
      sample_ = std::move(seen);
      continue;
    }
    const std::uint64_t at_most = tallies.below + tallies.within;
    if (at_most < rank_) {
      if (sample_) {
        // The sample's scale, recalibrated on the costs now counted exactly.
        const std::uint64_t seen = sample_->seen_up_to(walked_to) - sample_->seen_up_to(low_);
        if (seen > 0) sample_->scale = static_cast<double>(at_most - at_most_low_) / static_cast<double>(seen);
      }
      const double aim = kFarReach * static_cast<double>(at_most) < aim_ ? aim_ / kFirstReach : aim_;
      grown_ = extrapolated(Sample{pass.window, std::move(tallies.histogram), 1}, cheapest_, tallies.below, at_most, aim,
                            exponential_too_);
      // A sample that lowered a cut below k is not trusted again.
      if (walked_to < threshold) cut_aim_ = kNoLimit;
      low_ = walked_to;
      at_most_low_ = at_most;
      if (walked_to >= top_) return RankedCost{};  // every route walked: fewer than k
      continue;
    }
    // The window (low, T] holds the k-th: narrowed as listing narrows, each
    // pass an equal share of the rest of the run.
    setup_.pass_weight = 1.0 / (1 + (pass.window.shift + bits_ - 1) / bits_);
    const std::optional<Cost> kth =
        narrow_to_rank(setup_, pass, std::move(tallies.histogram), rank_ - tallies.below, bits_, options_.kept_costs);
    if (!kth) return std::nullopt;
    return RankedCost{kth};
  }
}

}  // namespace

std::optional<RankedCost> threshold_kth(const PreparedNetwork& network, std::int32_t k,
                                        const ThresholdOptions& options) {
  if (k < 1 || network.graph().n < 2) return RankedCost{};
  if (options.known_count && static_cast<std::uint64_t>(k) > *options.known_count) return RankedCost{};
  ThresholdSearch search(network, k, options);
  if (!search.reaches_target()) return RankedCost{};
  std::optional<RankedCost> answer = search.run();
  if (options.stats != nullptr) *options.stats = search.stats();
  if (answer) PhaseProgress(options.progress).done();
  return answer;
}

Estimate threshold_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                            const ThresholdWalkRates& rates) {
  Estimate estimate;
  estimate.sure = false;
  const unsigned used = std::max(threads, 1u);
  const std::int32_t rank = std::max(k, 1);
  // The walk's time as a serial sample at `sample_rank` foresees it, or none
  // past the sample's deadline.
  const auto foreseen = [&](std::int32_t sample_rank) -> std::optional<Estimate> {
    ThresholdStats stats;
    const Deadline deadline = Deadline::after(rates.sample_seconds);
    const double started = thread_seconds();
    if (!threshold_kth(network, sample_rank, {.threads = 1, .deadline = &deadline, .stats = &stats})) {
      return std::nullopt;
    }
    const double took = thread_seconds() - started;
    Estimate at = estimate;
    const double cores = thread_spread(used, rates.thread_gain);
    const double steps =
        static_cast<double>(stats.steps) * std::pow(static_cast<double>(rank) / sample_rank, rates.rank_growth);
    const auto alone = static_cast<double>(ThresholdOptions{}.serial_steps);
    const auto seconds_at = [&](double steps_per_second) {
      const double walk = steps / (steps_per_second * cores);
      return used > 1 && steps > alone ? walk + (alone + 2 * kCutSteps) / steps_per_second : walk;
    };
    at.seconds = seconds_at(rates.steps_per_second);
    // Where measuring is worth it, the rate is the geometric mean of this
    // sample's own, timed, and the one given (the quick listing's, timed on
    // the same network without a cut). Against whole walks at k = 2^31 - 1
    // on 15 threads (21 networks, seven families, three seeds) each alone
    // was 0.45 to 2 times off, their mean 0.7 to 1.7 times.
    if (worth_measuring(at.seconds)) {
      const EstimateRate own = measured_rate({static_cast<double>(stats.steps), took}, rates.steps_per_second, "steps");
      if (own.measured) {
        at.rate = own;
        at.rate.per_second = std::sqrt(own.per_second * rates.steps_per_second);
        at.rate.cores = cores;
        at.seconds = seconds_at(at.rate.per_second);
      }
    }
    return at;
  };
  const std::int32_t near_rank = std::min(rank, rates.sample_rank);
  const std::optional<Estimate> near = foreseen(near_rank);
  if (!near) return estimate;
  estimate = *near;
  // A far sample, some milliseconds, only where measuring is worth it.
  const std::int32_t far_rank =
      std::min(rank, std::clamp(rank / std::max(rates.sample_share, 1), rates.sample_rank, rates.far_sample_rank));
  if (far_rank > near_rank && worth_measuring(near->seconds)) {
    if (const std::optional<Estimate> far = foreseen(far_rank)) estimate = *far;
  }
  // Per thread a histogram of 2^16 buckets, the prefixes, and the kept costs
  // while they are gathered (twice the default kept_costs).
  constexpr double kHistogramBytes = sizeof(std::uint64_t) * double{1 << 16};
  constexpr double kPrefixBytes = sizeof(Prefix) * static_cast<double>(kPrefixTarget);
  constexpr double kKeptBytes = 2 * sizeof(Cost) * static_cast<double>(ThresholdOptions{}.kept_costs);
  estimate.bytes = used * kHistogramBytes + kPrefixBytes + kKeptBytes;
  return estimate;
}

}  // namespace priced_routes
