// reader-bench: Google Benchmark timings of the reader on one in-memory
// input of 10 million triples (about 95 MB), against formatted reads
// (fscanf "%d %d %d" through fmemopen) of the same bytes, which apply the
// triples to a network the same way. The reader is timed on the bytes as
// one block, and through a read function that hands them over 64 KiB at a
// time, as read(2) does from a file. After the table, one line per reader
// says how many times faster than fscanf it was.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/reader.h"
#include "model/network.h"

namespace priced_routes {

namespace {

constexpr std::int32_t kTriples = 10'000'000;

// "49 10000000 1", then triples of end-points 1..49 and weights 1..999,
// one a line, from a fixed linear congruential sequence.
std::string make_input() {
  std::string text = "49 " + std::to_string(kTriples) + " 1\n";
  text.reserve(std::size_t{kTriples} * 10);
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&state](std::uint64_t below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::int32_t>((state >> 33) % below);
  };
  char line[32];
  for (std::int32_t i = 0; i < kTriples; ++i) {
    char* at_end = line;
    for (const std::int32_t value : {1 + next(49), 1 + next(49), 1 + next(999)}) {
      at_end = std::to_chars(at_end, line + sizeof line, value).ptr;
      *at_end++ = ' ';
    }
    at_end[-1] = '\n';
    text.append(line, at_end);
  }
  return text;
}

const std::string& input() {
  static const std::string text = make_input();
  return text;
}

void count_bytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input().size()));
}

void expect_network(benchmark::State& state, const ReadResult& read) {
  if (!std::holds_alternative<Network>(read)) state.SkipWithError(describe(std::get<ReadError>(read)).c_str());
}

void reader_from_memory(benchmark::State& state) {
  for (auto _ : state) {
    const ReadResult read = read_network(input());
    expect_network(state, read);
    benchmark::DoNotOptimize(read);
  }
  count_bytes(state);
}

void reader_from_reads(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t offset = 0;
    ByteSource source([&offset](unsigned char* buffer, std::size_t capacity) -> std::ptrdiff_t {
      const std::size_t size = std::min(capacity, input().size() - offset);
      std::memcpy(buffer, input().data() + offset, size);
      offset += size;
      return static_cast<std::ptrdiff_t>(size);
    });
    const ReadResult read = read_network(source);
    expect_network(state, read);
    benchmark::DoNotOptimize(read);
  }
  count_bytes(state);
}

// The yardstick: formatted reads, no positions, no messages.
void fscanf_from_memory(benchmark::State& state) {
  std::string bytes = input();  // fmemopen wants memory it may write
  for (auto _ : state) {
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
    if (file == nullptr) {
      state.SkipWithError("fmemopen failed");
      break;
    }
    Network network;
    int m = 0;
    bool complete = std::fscanf(file, "%d %d %d", &network.n, &m, &network.k) == 3;
    for (int edge = 0; complete && edge < m; ++edge) {
      int x = 0;
      int y = 0;
      int w = 0;
      complete = std::fscanf(file, "%d %d %d", &x, &y, &w) == 3;
      if (x < 0 || x > kMaxNode || y < 0 || y > kMaxNode) continue;
      network.weight[at(x)][at(y)] = w;
      network.weight[at(y)][at(x)] = w;
    }
    std::fclose(file);
    if (!complete) state.SkipWithError("fscanf stopped early");
    benchmark::DoNotOptimize(network);
  }
  count_bytes(state);
}

// The console table, and the time of each benchmark per iteration, kept
// for the ratios printed after it.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios(const std::string& yardstick) const {
    const auto base = seconds_.find(yardstick);
    if (base == seconds_.end()) return;
    for (const auto& [name, time] : seconds_) {
      if (name == yardstick || time <= 0) continue;
      std::printf("%s: %.2f times as fast as %s\n", name.c_str(), base->second / time, yardstick.c_str());
    }
  }

 private:
  std::map<std::string, double> seconds_;  // in the reporter's time unit, the same for all
};

}  // namespace

}  // namespace priced_routes

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  priced_routes::input();  // made before any timing
  benchmark::RegisterBenchmark("reader/memory", priced_routes::reader_from_memory)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("reader/reads", priced_routes::reader_from_reads)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("fscanf/memory", priced_routes::fscanf_from_memory)->Unit(benchmark::kMillisecond);
  priced_routes::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios("fscanf/memory");
  benchmark::Shutdown();
  return 0;
}
