#include "kit/estimate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include <time.h>

#include "kit/hashing.h"
#include "kit/thread_team.h"
#include "kit/threads.h"

namespace priced_routes {

namespace {

// A test's forced share of the constants (ForcedRates): below zero none,
// zero every measurement failing.
std::atomic<double> forced_share{-1};
// The most an estimate at the constants may be and still be measured (MeasuringCap).
std::atomic<double> measuring_cap{std::numeric_limits<double>::infinity()};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same work on every thread: a chain of mixes no compiler can shorten,
// which needs a core and little of the memory, as the calibration of the
// threads' worth wants (the engines' own sharing costs are their gains).
std::uint64_t mixes(std::uint64_t seed, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) seed = mix_bits(seed + i);
  return seed;
}

// Items of about this long on one thread, and this many a thread, so that a
// thread not scheduled for a while leaves its share to the others.
inline constexpr double kItemSeconds = 1e-4;
inline constexpr unsigned kItemsPerThread = 4;

double time_cores(unsigned threads) {
  std::atomic<std::uint64_t> sink{0};
  // Mixes enough for one item: doubled until one takes kItemSeconds.
  std::uint64_t count = 1024;
  double one = 0;
  for (int tries = 0; tries < 20; ++tries) {
    const auto start = std::chrono::steady_clock::now();
    sink += mixes(count, count);
    one = seconds_since(start);
    if (one >= kItemSeconds) break;
    count *= 2;
  }
  if (!(one > 0)) return threads;
  // The best of two on one thread: a slice taken by another process is no rate.
  const auto again = std::chrono::steady_clock::now();
  sink += mixes(count + 1, count);
  one = std::min(one, seconds_since(again));
  ThreadTeam team(threads);
  team.share(threads, threads, [&](unsigned, std::size_t item) { sink += mixes(item, 64); });  // starts them
  const std::size_t items = std::size_t{threads} * kItemsPerThread;
  const auto start = std::chrono::steady_clock::now();
  team.share(threads, items, [&](unsigned, std::size_t item) { sink += mixes(item, count); });
  const double all = seconds_since(start);
  if (!(all > 0) || sink.load() == 0x5eed) return threads;  // the sink keeps the mixes made
  return std::clamp(static_cast<double>(items) * one / all, 1.0, static_cast<double>(threads));
}

// What `threads` threads are worth beside the load the machine has run
// for the last minute (other processes, this one's first thread among
// them): the share of its CPUs that `threads` more runnable threads would
// get. A timed run of a few milliseconds on a busy machine is cut short by
// the scheduler's delays and says less than a minute's average.
double load_share(unsigned threads) {
  double load = 0;
  if (getloadavg(&load, 1) != 1 || !(load >= 0)) return threads;
  const double cpus = std::max(std::thread::hardware_concurrency(), 1u);
  const double others = std::max(load - 1, 0.0);
  return std::min(static_cast<double>(threads), threads * cpus / (others + threads));
}

}  // namespace

bool worth_measuring(double constant_seconds) {
  return constant_seconds >= kWorthMeasuringSeconds && constant_seconds <= measuring_cap.load();
}

MeasuringCap::MeasuringCap(double seconds) : before_(measuring_cap.exchange(seconds)) {}

MeasuringCap::~MeasuringCap() { measuring_cap.store(before_); }

double thread_seconds() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

EstimateRate measured_rate(const RateSample& sample, double constant, std::string_view unit) {
  const double forced = forced_share.load();
  if (forced == 0) return {constant, unit, false};
  if (forced > 0) return {constant * forced, unit, true};
  if (!(sample.work > 0) || !(sample.seconds >= kShortestRateSample)) return {constant, unit, false};
  const double rate = sample.work / sample.seconds;
  if (!std::isfinite(rate)) return {constant, unit, false};
  return {rate, unit, true};
}

EstimateRate constant_rate(double constant, std::string_view unit) {
  const double forced = forced_share.load();
  if (forced > 0) return {constant * forced, unit, true};
  return {constant, unit, false};
}

double measured_cores(unsigned threads) {
  threads = std::clamp(threads, 1u, kMaxThreads);
  if (threads == 1) return 1;
  const double forced = forced_share.load();
  if (forced == 0) return threads;
  if (forced > 0) return std::clamp(forced * threads, 1.0, static_cast<double>(threads));
  static std::array<std::atomic<double>, kMaxThreads + 1> measured{};  // 0: not yet
  static std::mutex measuring;
  std::atomic<double>& cores = measured[threads];
  if (cores.load() == 0) {
    const std::lock_guard<std::mutex> lock(measuring);
    if (cores.load() == 0) cores.store(std::max(time_cores(threads), load_share(threads)));
  }
  return cores.load();
}

double spread_here(unsigned threads, double gain, bool worth_measuring) {
  const double spread = thread_spread(std::clamp(threads, 1u, kMaxThreads), gain);
  if (!worth_measuring) return spread;
  return std::min(spread, measured_cores(threads));
}

ForcedRates::ForcedRates(double share) {
  const double was = forced_share.exchange(share);
  if (was >= 0) before_ = was;
}

ForcedRates::~ForcedRates() { forced_share.store(before_.value_or(-1)); }

}  // namespace priced_routes
