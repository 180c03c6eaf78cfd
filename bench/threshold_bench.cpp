// threshold-bench: times the threshold walk alone on program input, without
// the count, and prints what it did, to measure its rates and tune it.
//
//   threshold-bench [--threads N] [--factor F] [--projected P] [--cut-aim A] [--bits B] [--rank K] [--repeat R] < input
//
// Prints what threshold_estimate expected; then the k-th cost, the passes
// (stopped ones and those whose sample lowered their cut apart), the steps of the walk, the steps per rank, the best
// wall seconds of R runs, and the nanoseconds a step took on each thread
// (wall time times threads over steps: a step's whole cost, the leaves it
// counts and its share of the passes' set-up included); then a line per pass
// of the last run: its window, what it tallied (h histogram, k kept costs),
// whether it stopped, its steps, the costs it met at or below the window's
// top, the pieces of prefixes its walkers handed each other and its wall
// seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "app/reader.h"
#include "walk/listing_engine.h"
#include "kit/threads.h"
#include "walk/threshold_walk.h"

int main(int argc, char** argv) {
  using namespace priced_routes;
  ThresholdOptions options;
  std::optional<std::int32_t> rank;
  int repeat = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--threads") {
      options.threads = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    } else if (flag == "--factor") {
      options.early_stop_factor = std::strtod(value, nullptr);
    } else if (flag == "--bits") {
      options.histogram_bits = std::atoi(value);
    } else if (flag == "--cut-aim") {
      options.cut_aim_factor = std::strtod(value, nullptr);
    } else if (flag == "--projected") {
      options.projected_stop_factor = std::strtod(value, nullptr);
    } else if (flag == "--rank") {
      rank = static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
    } else if (flag == "--repeat") {
      repeat = std::atoi(value);
    } else {
      std::fprintf(stderr, "usage: threshold-bench [--threads N] [--factor F] [--projected P] [--cut-aim A] [--bits B] [--rank K] [--repeat R] < input\n");
      return 2;
    }
  }
  const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const ReadResult read = read_network(text);
  if (!std::holds_alternative<Network>(read)) {
    std::fprintf(stderr, "threshold-bench: unreadable input\n");
    return 1;
  }
  const Network& network = std::get<Network>(read);
  const std::int32_t k = rank.value_or(network.k);
  const PreparedNetwork prepared(network);
  ThresholdStats stats;
  options.stats = &stats;
  double best = 1e300;
  std::optional<RankedCost> answer;
  for (int run = 0; run < repeat; ++run) {
    const auto start = std::chrono::steady_clock::now();
    answer = threshold_kth(prepared, k, options);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const long long kth = answer && answer->kth ? static_cast<long long>(*answer->kth) : -1;
  const Estimate estimate = threshold_estimate(prepared, k, options.threads != 0 ? options.threads : usable_cpus());
  std::printf("estimated %.3f seconds, %.1f MB\n", estimate.seconds, estimate.bytes / 1e6);
  const unsigned threads = threads_to_use(options.threads);
  std::printf("kth %lld passes %d stopped %d lowered %d steps %llu steps/rank %.3f seconds %.3f ns/step %.1f on %u threads\n",
              kth, stats.passes, stats.stopped_passes, stats.lowered_cuts, static_cast<unsigned long long>(stats.steps),
              static_cast<double>(stats.steps) / std::max(k, 1), best,
              1e9 * best * threads / static_cast<double>(std::max<std::uint64_t>(stats.steps, 1)), threads);
  for (const ThresholdPassRecord& record : stats.log) {
    std::printf("  pass %lld..%lld %c %s steps %12llu met %12llu pieces %6llu seconds %.3f\n",
                static_cast<long long>(record.lo), static_cast<long long>(record.hi), record.tally,
                record.stopped ? "stopped" : "       ", static_cast<unsigned long long>(record.steps),
                static_cast<unsigned long long>(record.met), static_cast<unsigned long long>(record.pieces),
                record.seconds);
  }
  return 0;
}
