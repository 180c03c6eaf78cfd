#include "walk/route_passes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "kit/threads.h"
#include "walk/pass_progress.h"
#include "walk/route_walker.h"

namespace priced_routes {

namespace {

// The ranks that share the setup's passes: 1 without a job.
std::size_t ranks_of(const WalkSetup& setup) {
  return setup.job != nullptr ? static_cast<std::size_t>(setup.job->ranks()) : 1;
}

// A pass projects its costs from the prefixes walked whole once it has
// walked at least this share of them (1 / this).
constexpr std::uint64_t kProjectionShare = 16;

// What the walkers of a pass walked whole, cut short and skipped, and the
// costs of those walked whole: on one rank, or added up over all.
struct PassShare {
  std::uint64_t whole = 0;
  std::uint64_t lost = 0;
  std::uint64_t met_in_whole = 0;
  bool out_of_time = false;
};

// The tallies and shares of every rank of `job` added up, the kept costs
// gathered in rank order, so that every rank holds the same.
void add_up_ranks(Job& job, Tallies& tallies, PassShare& share) {
  std::vector<std::uint64_t> words{share.whole,   share.lost,    share.met_in_whole, share.out_of_time ? 1u : 0u,
                                   tallies.count, tallies.steps, tallies.below,      tallies.within,
                                   tallies.pieces};
  const std::size_t fixed = words.size();
  words.insert(words.end(), tallies.histogram.begin(), tallies.histogram.end());
  job.add_up(words);
  share = {words[0], words[1], words[2], words[3] != 0};
  tallies.count = words[4];
  tallies.steps = words[5];
  tallies.below = words[6];
  tallies.within = words[7];
  tallies.pieces = words[8];
  std::copy(words.begin() + static_cast<std::ptrdiff_t>(fixed), words.end(), tallies.histogram.begin());
  if (!job.any(!tallies.kept.empty())) return;
  const auto* first = reinterpret_cast<const std::byte*>(tallies.kept.data());
  const std::vector<std::byte> mine(first, first + tallies.kept.size() * sizeof(Cost));
  const std::vector<std::vector<std::byte>> parts =
      job.exchange(std::vector<std::vector<std::byte>>(static_cast<std::size_t>(job.ranks()), mine));
  tallies.kept.clear();
  for (const std::vector<std::byte>& part : parts) {
    if (part.empty()) continue;
    const std::size_t at = tallies.kept.size();
    tallies.kept.resize(at + part.size() / sizeof(Cost));
    std::memcpy(tallies.kept.data() + at, part.data(), part.size());
  }
}

// The tallies of every walker added up (over every rank of the job too),
// and the pass's end and scale from what they walked whole, cut short and
// skipped.
PassResult gather(const WalkSetup& setup, const PassState& state, std::vector<Walker>& walkers) {
  PassShare share{.out_of_time = end_of(state) == PassEnd::out_of_time};
  for (const Walker& walker : walkers) {
    share.whole += walker.prefixes_walked;
    share.lost += walker.prefixes_cut_short + walker.prefixes_skipped;
    share.met_in_whole += walker.met_in_whole;
  }
  PassResult result{PassEnd::complete, walkers.front().take_tallies(), 1};
  std::size_t kept = result.tallies.kept.size();
  for (std::size_t i = 1; i < walkers.size(); ++i) kept += walkers[i].tallies.kept.size();
  result.tallies.kept.reserve(kept);
  for (std::size_t i = 1; i < walkers.size(); ++i) {
    Tallies part = walkers[i].take_tallies();
    add_tallies(result.tallies, part);
  }
  if (ranks_of(setup) > 1) add_up_ranks(*setup.job, result.tallies, share);
  // A halt after the last prefix loses nothing.
  if (share.lost != 0) result.end = share.out_of_time ? PassEnd::out_of_time : PassEnd::stopped;
  const std::uint64_t met = result.tallies.below + result.tallies.within;
  if (share.lost != 0 && share.whole != 0 && share.met_in_whole != 0 && met != 0) {
    const double estimated_total = static_cast<double>(share.met_in_whole) *
                                   static_cast<double>(setup.prefixes_in_all) / static_cast<double>(share.whole);
    result.scale = std::max(1.0, estimated_total / static_cast<double>(met));
  }
  return result;
}

// A pass's sample is this share of its prefixes (1 / this), the first in
// their shuffled order, where it has at least kFewestSampled of them on
// each rank; smaller passes keep their cut.
constexpr std::size_t kSampleShare = 16;
constexpr std::size_t kFewestSampled = 64;
// Fewer costs below the window than this calibrate no sample.
constexpr std::uint64_t kFewestSampledCosts = 4096;

// What a walker had met of the sample, the pass's first prefixes: its
// prefixes walked whole and its costs below and inside the window.
struct SampledTally {
  std::uint64_t walked = 0;
  std::uint64_t below = 0;
  std::vector<std::uint64_t> histogram;
};

SampledTally sampled_from(const Walker& walker) {
  return {walker.prefixes_walked, walker.tallies.below, walker.tallies.histogram};
}

// Where the pass lowers its cut after its sample (Pass::aim_cut_at): the top
// of the first bucket at which the costs of the prefixes sampled, scaled to
// every prefix of every rank, reach the aim; none where no bucket below the
// window's top does, or where the pass was halted. On every rank alike.
std::optional<Cost> aimed_cut(const WalkSetup& setup, const Pass& pass, bool halted,
                              const std::vector<const SampledTally*>& samples) {
  std::vector<std::uint64_t> words{halted ? 1u : 0u, 0, 0};  // halted, walked whole, below; the buckets
  words.resize(3 + pass.window.buckets(), 0);
  for (const SampledTally* sample : samples) {
    words[1] += sample->walked;
    words[2] += sample->below;
    for (std::size_t b = 0; b < sample->histogram.size(); ++b) words[3 + b] += sample->histogram[b];
  }
  if (ranks_of(setup) > 1) setup.job->add_up(words);
  if (words[0] != 0 || words[1] == 0) return std::nullopt;
  // The sample's share of the costs below the window, where they are known
  // and enough, scales it better than its share of the prefixes: a few heavy
  // prefixes sampled or missed sway the one (by a quarter on complete 26),
  // but the costs below and inside the window alike.
  const bool calibrated = pass.known_below >= kFewestSampledCosts && words[2] > kFewestSampledCosts / kSampleShare;
  const double scale = calibrated ? static_cast<double>(pass.known_below) / static_cast<double>(words[2])
                                  : static_cast<double>(setup.prefixes_in_all) / static_cast<double>(words[1]);
  double projected = scale * static_cast<double>(words[2]);
  for (std::size_t b = 0; 3 + b < words.size(); ++b) {
    projected += scale * static_cast<double>(words[3 + b]);
    if (projected < static_cast<double>(pass.aim_cut_at)) continue;
    const Cost top = pass.window.lo + (static_cast<Cost>(b + 1) << pass.window.shift) - 1;
    if (top < pass.window.hi) return top;
    break;
  }
  return std::nullopt;
}

// A complete pass whose cut was lowered to `top`: its buckets up to top's.
void end_window_at(Tallies& tallies, const Window& window, Cost top) {
  tallies.histogram.resize(static_cast<std::size_t>((top - window.lo) >> window.shift) + 1);
  tallies.within = 0;
  for (const std::uint64_t held : tallies.histogram) tallies.within += held;
}

// Every prefix walked by the team's threads, each with a walker of its own
// taking the next prefix from a shared index: the calling thread among them,
// or, when progress is reported, reporting while the others walk. A walker
// that finds the index past its end walks the pieces that the others hand
// out (route_walker.h) until no walker walks; the sample's prefixes are
// never handed out.
//
// A pass that aims samples its first prefixes. Alone, the walkers go on past
// the sample at once, at the pass's own cut, and the walker that finishes
// the sample's last prefix lowers the cut for every prefix begun after: a
// prefix walked under a higher cut counts every cost under the lower one
// too. Over ranks, the sample is added up first, so the walkers wait for it.
PassResult walk_shared(WalkSetup& setup, const Pass& pass) {
  const bool reporting = setup.progress.active();
  if (!setup.team) setup.team.emplace(std::min(setup.threads + (reporting ? 1u : 0u), kMaxThreads));
  ThreadTeam& team = *setup.team;
  // A walker for each thread that runs (the reporter waits for the walkers,
  // so it needs one beside it).
  const unsigned threads = team.running();
  const bool caller_reports = reporting && threads > 1;
  const unsigned walking = caller_reports ? threads - 1 : threads;
  const std::size_t ranks = ranks_of(setup);
  const bool aims = pass.aim_cut_at != kNoLimit && pass.tally == Tally::histogram && pass.cut_above &&
                    setup.prefixes_in_all >= kSampleShare * kFewestSampled * ranks;
  const std::size_t sample_end = aims ? setup.prefixes.size() / kSampleShare : 0;
  const bool samples_alone = aims && ranks == 1;
  PassState state;
  std::atomic<std::size_t> next{0};
  std::size_t until = setup.prefixes.size();  // the prefixes walked before the team's share returns
  std::atomic<Cost> cut{pass.window.hi};      // lowered once, after the sample
  std::atomic<std::size_t> sample_left{sample_end};
  std::vector<SampledTally> samples(walking);
  // Per walker, alone: 0 walked no prefix of the sample (or failed), 1 walks them, 2 its sample taken.
  std::vector<std::atomic<int>> sampling(walking);
  SharedPassProgress progress;
  const bool projecting = pass.projected_past != kNoLimit;
  const std::uint64_t fewest_whole = std::max<std::uint64_t>(1, setup.prefixes.size() / kProjectionShare);
  // This rank's costs walked whole project those of every rank's prefixes.
  const double prefixes = static_cast<double>(setup.prefixes_in_all);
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
  PieceExchange pieces;
  std::vector<Walker> walkers;
  walkers.reserve(walking);  // never moved while a thread holds one
  for (unsigned i = 0; i < walking; ++i) {
    walkers.emplace_back(setup.bounds, pass, state, setup.deadline, kNoLimit);
    if (aims) walkers.back().follow_cut(&cut);
    walkers.back().hand_out_to(&pieces);
  }
  // Alone: a walker's tallies hold its part of the sample until it takes a
  // prefix past it (indices are taken in order), or at once where it walked
  // the sample's last.
  auto take_sample = [&](std::size_t w) {
    samples[w] = sampled_from(walkers[w]);
    sampling[w].store(2, std::memory_order_release);
  };
  // Once every prefix of the sample is done, every walker that walked one
  // takes its sample within a prefix's start.
  auto lower_cut = [&](std::size_t self) {
    take_sample(self);
    std::vector<const SampledTally*> taken;
    for (std::size_t w = 0; w < walking; ++w) {
      int now = sampling[w].load(std::memory_order_acquire);
      while (now == 1) {
        std::this_thread::yield();
        now = sampling[w].load(std::memory_order_acquire);
      }
      if (now == 2) taken.push_back(&samples[w]);
    }
    if (const std::optional<Cost> top = aimed_cut(setup, pass, state.halt.load(), taken)) {
      cut.store(*top, std::memory_order_relaxed);
    }
  };
  // One prefix or piece, unless the walker has halted: the costs it met
  // when walked whole, joined to the walker's met_in_whole; none when it was
  // skipped or cut short, each counted as such, so that a halted pass is
  // never taken as complete.
  auto walk_one = [](Walker& walker, const Prefix& prefix, bool may_hand_out) -> std::optional<std::uint64_t> {
    if (walker.halted()) {
      ++walker.prefixes_skipped;
      return std::nullopt;
    }
    const std::uint64_t met_before = walker.tallies.below + walker.tallies.within;
    walker.walk(prefix, may_hand_out);
    const bool cut_short = walker.halted();
    walker.check_in();
    if (cut_short) {
      ++walker.prefixes_cut_short;
      return std::nullopt;
    }
    const std::uint64_t fresh = walker.tallies.below + walker.tallies.within - met_before;
    walker.met_in_whole += fresh;
    return fresh;
  };
  auto walk_prefixes = [&](std::size_t w) {
    Walker& walker = walkers[w];
    pieces.begin();
    for (;;) {
      // An index taken at or past `until` is given out again after the share returns.
      const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
      const bool sampled = samples_alone && index < sample_end;
      if (samples_alone && !sampled && sampling[w].load(std::memory_order_relaxed) != 2) take_sample(w);
      if (index >= until) {
        // Pieces are no prefixes walked whole: their costs join the
        // walker's, but neither the prefixes walked nor the projection.
        for (Prefix piece; pieces.take(piece);) walk_one(walker, piece, true);
        return;
      }
      if (sampled) sampling[w].store(1, std::memory_order_relaxed);
      // The sample's prefixes are walked whole by one walker each, so that
      // the sample is what their walkers hand in.
      const bool may_hand_out = !(aims && index < sample_end);
      if (const std::optional<std::uint64_t> fresh = walk_one(walker, setup.prefixes[index], may_hand_out)) {
        ++walker.prefixes_walked;
        if (projecting) project(*fresh);
      }
      if (sampled && sample_left.fetch_sub(1, std::memory_order_acq_rel) == 1) lower_cut(w);
      if (reporting) progress.prefix_done(index);
    }
  };
  // One item per thread, each walking prefixes until none is left: while
  // prefixes are left every thread holds at most one, so the caller always
  // gets one; an item taken after that finds nothing to do.
  bool reported = false;  // the caller's alone
  // A failure, of a walker or of the sink, halts the pass (the walkers stop
  // at their next look) and frees the reporter and any walker waiting to
  // lower the cut for the failed one's sample; share() throws it again.
  auto work = [&](unsigned thread, std::size_t) {
    const bool walks = !caller_reports || thread != 0;
    try {
      if (walks) {
        walk_prefixes(caller_reports ? thread - 1 : thread);
      } else if (!reported) {
        reported = true;
        progress.report_until(until, setup.bounds, setup.prefixes, setup.prefix_weights, setup.progress);
      }
    } catch (...) {
      state.halt.store(true, std::memory_order_relaxed);
      if (walks) sampling[caller_reports ? thread - 1 : thread].store(0, std::memory_order_release);
      progress.abandon();
      pieces.abandon();
      throw;
    }
  };
  if (aims && !samples_alone) {
    until = sample_end;
    team.share(threads, threads, work);
    // No walker walks now: they read the lowered cut from their next prefix on.
    std::vector<const SampledTally*> taken;
    for (std::size_t w = 0; w < walking; ++w) {
      samples[w] = sampled_from(walkers[w]);
      taken.push_back(&samples[w]);
    }
    if (const std::optional<Cost> top = aimed_cut(setup, pass, state.halt.load(), taken)) cut.store(*top);
    next = until;
    until = setup.prefixes.size();
    reported = false;
    pieces.restart();
  }
  team.share(threads, threads, work);
  PassResult result = gather(setup, state, walkers);
  const Cost lowered = cut.load();
  result.walked_to = pass.window.hi;
  if (result.end == PassEnd::complete && lowered < pass.window.hi) {
    end_window_at(result.tallies, pass.window, lowered);
    result.walked_to = lowered;
  }
  return result;
}

// The prefixes of the routes a pass cut at `cut` admits, in a shuffled (but
// fixed) order, so that the prefixes a stopped pass walked are a fair
// sample; over the ranks of a job, every ranks-th of about kPrefixTarget a
// rank, from this rank's place.
void cut_into_prefixes(WalkSetup& setup, Cost cut) {
  const std::size_t ranks = ranks_of(setup);
  std::vector<Prefix> prefixes = split_routes(setup.bounds, kPrefixTarget * ranks, cut);
  std::shuffle(prefixes.begin(), prefixes.end(), std::mt19937_64(1));
  setup.prefixes_in_all = prefixes.size();
  if (ranks > 1) {
    std::vector<Prefix> share;
    for (auto i = static_cast<std::size_t>(setup.job->rank()); i < prefixes.size(); i += ranks) share.push_back(prefixes[i]);
    prefixes = std::move(share);
  }
  setup.prefixes = std::move(prefixes);
  setup.prefixes_cut = cut;
  setup.prefix_weights.clear();
}

// run_pass, but for the steps it adds to setup.steps.
PassResult run_one_pass(WalkSetup& setup, const Pass& pass) {
  setup.progress.begin(setup.pass_weight);
  const Cost cut = pass.cut_above ? pass.window.hi : kNoRoute;
  if (setup.prefixes_in_all == 0) {
    const bool limited = setup.threads > 1 || setup.give_up_past_serial_steps;
    PassState state;
    Walker alone(setup.bounds, pass, state, setup.deadline, limited ? setup.serial_steps : kNoLimit);
    alone.walk(Prefix::root());
    // Every rank walked alike, but for its deadline.
    if (ranks_of(setup) > 1 && setup.job->any(end_of(state) == PassEnd::out_of_time)) {
      return {PassEnd::out_of_time, alone.take_tallies(), 1, pass.window.hi};
    }
    if (!alone.abandoned()) return {end_of(state), alone.take_tallies(), 1, pass.window.hi};
    // A walk that gives up returns what it met before; one that goes on
    // shared throws its tallies away, their steps spent.
    if (setup.give_up_past_serial_steps) return {PassEnd::too_long, alone.take_tallies(), 1, pass.window.hi};
    setup.steps += alone.take_tallies().steps;
    cut_into_prefixes(setup, cut);
  } else if (cut > setup.prefixes_cut) {
    cut_into_prefixes(setup, cut);
  }
  return walk_shared(setup, pass);
}

}  // namespace

bool deadline_passed(WalkSetup& setup) {
  const bool passed_here = passed(setup.deadline);
  if (ranks_of(setup) == 1) return passed_here;
  return setup.job->any(passed_here);
}

PassResult run_pass(WalkSetup& setup, const Pass& pass) {
  const auto start = std::chrono::steady_clock::now();
  if (setup.steps > kTightenPast && pass.cut_above) setup.bounds.tighten();
  PassResult result = run_one_pass(setup, pass);
  setup.steps += result.tallies.steps;
  ++setup.passes;
  setup.log.push_back({{pass.window.lo, result.walked_to, pass.window.shift}, pass.tally, result.end, result.tallies.steps,
                       result.tallies.below + result.tallies.within, result.tallies.pieces,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
  return result;
}

}  // namespace priced_routes
