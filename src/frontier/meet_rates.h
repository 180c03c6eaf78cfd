// The rates the estimate of meeting in the middle (meet_in_middle.h)
// reads, measured where the program runs.
//
// The estimate (meet_in_middle.cpp) is a short run of the engine itself at
// a small rank (sample_rank), on one thread, on the very network asked: its
// list entries, scaled to k by a power of the ratio of ranks (work_growth),
// are the work, and its state graph's time is paid once more as it is. The
// sample is also a timed sample of the engine's own inner loop on this
// machine, under its present load: its last pass with the bisection after
// it, which holds most of its entries, less the time of its first pass,
// whose lists are nearly empty: what every pass costs over the graph's
// states, which a whole run pays once a pass. Those entries a second,
// times run_per_sample, are a whole run's rate on one thread; where the
// last pass took little more than the first (a graph of many states and
// few entries a pass), the constant stands. The constant
// entries_per_second, measured on the benchmark machine, stays the starting
// point where the sample is too short to time (fewer than
// kFewestMeetSampleEntries entries or kShortestMeetSampleSeconds). The
// spread over threads (thread_share) is not measured: it is the constants'.
// Where k is past sample_rank, the cost at a quarter of it, bisected over
// the sample's last lists, tells how the costs grow with the rank (see
// entries_per_state_cost). The sample takes at most sample_seconds, and is
// only run where every other way to the k-th cost is estimated to take a
// second or more (solver.h), so it is at most a quarter of the run it
// picks, and mostly a tenth or less: every pass walks all the states of
// the graph, so a sample on a graph of many states costs more than its
// entries (king 6x6, weights to 1000: 1.7e5 states, 13 passes in 0.08 s).
//
// Tested in tests/frontier/meet_in_middle_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>


namespace priced_routes {

// What the estimate of meet_in_middle_kth rests on. The constants were
// measured by whole runs of meet_in_middle_kth with its stats (king grids
// of 4x10 and 3x12, grids of 7x7, weights 1..2^31-1 at k = 2^31 - 1).
struct MeetInMiddleRates {
  // List entries a second of a whole run on one thread, in 8-byte entries,
  // alone on a quiet machine: king 3x12 with weights to 2^31 - 1, king 5x5
  // and 6x6 and grid 7x7 with weights to 1000, 5.4e7 to 7.6e7; grid 7x7
  // with weights to 2^31 - 1, 4e7 (3e7 to 6.2e7 with six more such runs
  // beside each). The estimate reads it where its sample cannot time its
  // loop, as on king 6x6, whose sample is mostly passes over its 1.7e5
  // states.
  double entries_per_second = 5.5e7;
  // A whole run's entries a second over its sample's last pass's, on the
  // same machine: a whole run pays for longer lists, out of cache, and for
  // the passes that fall short. King grids of 4x10 and 3x12 and grids of
  // 7x7 at k = 10^8 and 2^31 - 1, at a load of about 45 on 15 cores, fit
  // 1.1 within about three times when the pass's whole time was read (its
  // spread, from 0.14 to 3.6 times, was half of that of the sample's whole
  // time over all its entries); less the first pass's time, 0.25 to 0.45 of
  // it on those networks, whole runs took 0.5 to 1.9 times the estimate
  // with this on one thread and 0.85 to 1.9 on 15, and king 6x6 with
  // weights to 1000 0.25 and 0.56.
  double run_per_sample = 0.8;
  // The share of one thread that each further thread adds: king 3x12,
  // king 4x10 and grids of 7x7 (weights to 2^31 - 1, k = 2^31 - 1) took
  // 4.1 to 4.8 s on one thread, 2.1 to 2.6 s on two and 0.6 to 0.7 s on 15,
  // which this fits at 15 (on two it foresees a third more than they took).
  double thread_share = 0.45;
  // The estimate runs the engine at this rank and scales its entries by a
  // power of k over it.
  std::int32_t sample_rank = 1 << 14;
  // The sample's time; past it there is no estimate.
  double sample_seconds = 0.25;
  // The work grows faster than the root of the rank (each side holds about
  // the root of the pairs): with the passes that fall short and the
  // bisection over longer lists, a run to rank 2^31 - 1 made 2.6 to 7.5
  // times the root's scaling of a sample at sample_rank, which this power
  // of the ratio fits. Over seeds 41 to 50 of king grids of 4x10 and 3x12
  // and grids of 7x7 (weights to 2^31 - 1), 0.65 foresaw 0.4 to 2.4 times
  // the entries made, the grids' mostly 0.35 to 0.45; this, 0.6 to 3.5.
  double work_growth = 0.62;
  // Where the costs are dense (weights to 1000), the lists fill every cost
  // up to the k-th: a whole run then made about this many entries for each
  // state of its layers and each unit of the k-th cost (king grids 5x5 and
  // 4x10 and grids 7x7, weights 1..1000, k = 10^8 and 2^31 - 1: 0.12 to
  // 0.19), which caps the power of the ratio of ranks; that k-th cost is
  // foreseen from the sample's and that of a second at a quarter of its
  // rank, the routes growing as a power of the cost (grids and king grids:
  // within a fifth).
  double entries_per_state_cost = 0.15;
  // The middle's entries grow as the work; at the largest layer step two
  // layers of the side that moves are held with the other side's, this
  // many entries for each entry at the middle.
  double entries_per_middle_entry = 1.7;
  bool measured = false;  // entries_per_second measured by a sample here, not the constant
};
inline constexpr MeetInMiddleRates kMeetInMiddleRates{};

// What one sample of the engine did: the list entries of its last pass and
// that pass's seconds, with the bisection after it, and the seconds of its
// first pass, whose lists are nearly empty: what any pass costs over the
// graph's states, apart from its entries.
struct MeetSample {
  std::uint64_t entries = 0;
  double seconds = 0;
  double fixed_seconds = 0;
};

// A sample of fewer entries, or shorter, says more of the clock and of the
// passes' start than of their loop; so does one whose last pass took less
// than kLeastMeetLoopShare more than its first.
inline constexpr std::uint64_t kFewestMeetSampleEntries = 2048;
inline constexpr double kShortestMeetSampleSeconds = 1e-4;
inline constexpr double kLeastMeetLoopShare = 0.25;

// The rates `sample` measured, or the constants where it is too short (or
// none was made: a sample of nothing).
MeetInMiddleRates meet_in_middle_rates(const MeetSample& sample);

}  // namespace priced_routes
