// Estimate: what an engine expects one run on a network to cost, worked out
// before running from quantities that are cheap to get (the frontier width
// and its states, the inner nodes, the twin classes, the count and the rank,
// the spread of the costs), so that the program can run the cheapest.
//
// Each engine states its estimate beside its entry point. Its rates (work a
// second on one thread, and how far it spreads over cores) are measured
// where the program runs: a timed sample of the engine's own inner loop on
// the network asked (measured_rate), and a short timed run on the threads
// it is given (measured_cores), each a millisecond or so, made only where
// the estimate at the constants is long enough for them to matter. The
// constants, measured on the benchmark machine and written beside each
// engine, are the starting point, and what an estimate reads where a sample
// is too short to trust. Tested in tests/kit/estimate_test.cpp, and through
// the choice in tests/choice/solver_test.cpp.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace priced_routes {

// The rate an estimate read, as --explain tells it.
struct EstimateRate {
  double per_second = 0;   // work a second on one thread; 0: none told
  std::string_view unit{}; // what the work is counted in ("states")
  bool measured = false;   // false: the constant
  double cores = 1;        // what the threads it is given are worth, in cores of one thread
};

struct Estimate {
  double seconds = std::numeric_limits<double>::infinity();  // wall time on the threads it was asked for
  double bytes = 0;                                          // the most it holds at once
  bool sure = true;  // false when it rests on a guess (a sample, a rough count) that may be far off
  EstimateRate rate{};
};

// How many cores `threads` threads are worth to an engine each of whose
// threads past the first adds `gain` of one (its measured share of a core).
constexpr double thread_spread(double threads, double gain) { return 1 + gain * (threads - 1); }

// An engine that cannot answer the network at all (past its method's limits).
inline constexpr Estimate kCannot{};

// A timed sample of an engine's own loop: the work it did, in the units of
// the engine's rate, and the seconds it took.
struct RateSample {
  double work = 0;
  double seconds = 0;
};

// The CPU seconds the calling thread has used: what a sample is timed in,
// so that a slice of it taken by another process (the machine may be
// shared) does not make the rate look slow; that share of the machine is
// what measured_cores tells.
double thread_seconds();

// A sample shorter than this says more of the clock than of the loop.
inline constexpr double kShortestRateSample = 5e-5;
// An estimate at the constants shorter than this is not worth measuring:
// the choice among engines so quick hardly matters, and the milliseconds of
// measuring (the cores, a second sample: 5 to 15 ms on a ladder or grid)
// would be a large share of an answer that takes under a second.
inline constexpr double kWorthMeasuringSeconds = 1;

// Whether an estimate of `constant_seconds` at the constants is worth
// measuring: at least kWorthMeasuringSeconds, and within the cap a
// MeasuringCap set (an engine estimated many times slower than the
// cheapest is not chosen however its rates come out).
bool worth_measuring(double constant_seconds);

// While one lives, estimates at the constants above `seconds` measure
// nothing (0: none measures). The choice weighs its candidates at the
// constants first and then measures only those near the cheapest.
class MeasuringCap {
 public:
  explicit MeasuringCap(double seconds);
  ~MeasuringCap();
  MeasuringCap(const MeasuringCap&) = delete;
  MeasuringCap& operator=(const MeasuringCap&) = delete;

 private:
  double before_;
};

// The rate `sample` measured, in work a second, or `constant` where the
// sample is too short, did no work, or measuring is made to fail (tests).
EstimateRate measured_rate(const RateSample& sample, double constant, std::string_view unit);

// The rate a sample would measure if there were one: the constant, or a
// test's forced rate (ForcedRates) for an engine that samples none.
EstimateRate constant_rate(double constant, std::string_view unit);

// What `threads` threads are worth on this machine now, at most `threads`:
// a short timed run of the same work on one thread and on all of them
// (under a millisecond), or where more, the share of the CPUs they would
// get beside the last minute's load (a run so short on a busy machine is
// cut by the scheduler's delays). Made once a process for each number of
// threads (the load changes little within one answer). `threads` when
// measuring fails; 1 for one thread.
double measured_cores(unsigned threads);

// What `threads` threads are worth to an engine whose threads add `gain`
// of a core each: thread_spread, at most the cores they are worth here
// (measured_cores, measured only when `worth_measuring`).
double spread_here(unsigned threads, double gain, bool worth_measuring);

// For tests: while one lives, every measured rate is `share` times its
// constant and `threads` threads are worth max(1, share * threads) cores
// (a machine that much slower, or busier); or, made by failing(), every
// measurement fails, so that the constants stand.
class ForcedRates {
 public:
  explicit ForcedRates(double share);
  static ForcedRates failing() { return ForcedRates(0.0); }
  ~ForcedRates();
  ForcedRates(const ForcedRates&) = delete;
  ForcedRates& operator=(const ForcedRates&) = delete;

 private:
  std::optional<double> before_;
};

}  // namespace priced_routes
