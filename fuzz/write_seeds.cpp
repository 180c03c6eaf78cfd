// write-seeds INPUT_DIR ENGINES_DIR: the seed corpora of the two fuzzers.
//
// fuzz_input starts from every input of the shared case table
// (tests/support/answer_cases.cpp) and a few malformed inputs, one per kind
// of rejection; fuzz/run adds examples/. fuzz_engines starts from encoded
// cases of every family at the sizes the engines are written for. Each
// encoded case is decoded again and must come back unchanged.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "answer_cases.h"
#include "fuzz_case.h"

namespace priced_routes {

namespace {

// Byte values of fuzz_case.h for the families and weight ranges used below.
enum Family : std::uint8_t { kComplete, kGrid, kKingGrid, kRandom, kNone };
enum WeightRange : std::uint8_t { kUnit, kDigits, kThousand, kFive, kZeroOne, kMixedSigns, kNearMax };

constexpr std::uint32_t kHalfWord = 1u << 31;
constexpr std::uint32_t kLargestRank = std::numeric_limits<std::int32_t>::max();

FuzzCase grid(Family family, int rows, int columns, WeightRange weights, RankRule rule, std::uint32_t word) {
  FuzzCase fuzz_case;
  fuzz_case.family = family;
  fuzz_case.rows = static_cast<std::uint8_t>(rows - 1);
  fuzz_case.columns = static_cast<std::uint8_t>(columns - 1);
  fuzz_case.weight_range = weights;
  fuzz_case.rank_rule = rule;
  fuzz_case.rank_word = word;
  fuzz_case.seed = 1;
  return fuzz_case;
}

FuzzCase nodes(Family family, int count, int edge_share, WeightRange weights, RankRule rule, std::uint32_t word) {
  FuzzCase fuzz_case;
  fuzz_case.family = family;
  fuzz_case.rows = static_cast<std::uint8_t>(count);
  fuzz_case.edge_share = static_cast<std::uint8_t>(edge_share);
  fuzz_case.weight_range = weights;
  fuzz_case.relabel = family == kRandom;
  fuzz_case.rank_rule = rule;
  fuzz_case.rank_word = word;
  fuzz_case.seed = 7;
  return fuzz_case;
}

FuzzCase with_cells(FuzzCase fuzz_case, std::vector<CellOverride> cells) {
  fuzz_case.overrides = std::move(cells);
  return fuzz_case;
}

std::vector<FuzzCase> engine_seeds() {
  // Override weight codes 0..0xbf give code % 12 - 2; 0xc0 gives 2147483647.
  return {
      nodes(kComplete, 5, 0, kThousand, RankRule::share, kHalfWord),
      nodes(kComplete, 8, 0, kDigits, RankRule::last, 0),
      nodes(kComplete, 10, 0, kThousand, RankRule::raw, 1000),
      nodes(kComplete, 13, 0, kThousand, RankRule::first, 0),
      nodes(kComplete, 7, 0, kNearMax, RankRule::share, kHalfWord),
      grid(kGrid, 3, 3, kDigits, RankRule::past_last, 0),
      grid(kGrid, 4, 4, kThousand, RankRule::share, kHalfWord),
      grid(kGrid, 7, 7, kDigits, RankRule::share, kHalfWord),
      grid(kGrid, 2, 10, kThousand, RankRule::share, kHalfWord),
      grid(kGrid, 2, 24, kThousand, RankRule::share, kHalfWord),
      grid(kKingGrid, 3, 3, kFive, RankRule::raw, kLargestRank),
      grid(kKingGrid, 7, 7, kFive, RankRule::raw, kLargestRank),
      nodes(kRandom, 20, 40, kThousand, RankRule::share, kHalfWord),
      nodes(kRandom, 40, 20, kThousand, RankRule::share, kHalfWord),
      nodes(kRandom, 12, 128, kMixedSigns, RankRule::last, 0),
      nodes(kRandom, 9, 255, kZeroOne, RankRule::share, kHalfWord),
      // The triangle of examples/ with weights 4, 6 and 9, asked for every rank in turn by the fuzzer.
      with_cells(nodes(kNone, 3, 0, kUnit, RankRule::raw, 2), {{1, 2, 6}, {2, 3, 8}, {1, 3, 11}}),
      // Junk the engines must ignore: node 0, a node above n, self-loops, a removed edge.
      with_cells(nodes(kComplete, 6, 0, kDigits, RankRule::share, kHalfWord),
                 {{0, 1, 0xc0}, {1, 1, 5}, {7, 2, 3}, {6, 6, 9}, {2, 3, 1}, {49, 49, 0xc0}}),
  };
}

// One rejection of each kind, for the reader's error paths.
const std::vector<std::string>& malformed_inputs() {
  static const std::vector<std::string> inputs = {
      "",        "3 1 1\n1 2 4.5\n", "3 1 1\n1 - 2", "3 2147483648 1", "3 1 -2147483649", "50 0 1",
      "3 2 1\n1 2 4\n2 3", "\xff\x01", std::string("3 1\0 1", 6),
  };
  return inputs;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "write-seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string numbered(const std::string& dir, const char* stem, std::size_t index) {
  return dir + "/" + stem + "-" + std::to_string(index);
}

}  // namespace

}  // namespace priced_routes

int main(int argc, char** argv) {
  using namespace priced_routes;
  if (argc != 3) {
    std::fprintf(stderr, "usage: write-seeds INPUT_DIR ENGINES_DIR\n");
    return 2;
  }
  const std::string input_dir = argv[1];
  const std::string engines_dir = argv[2];
  const auto& cases = answer_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) write_file(numbered(input_dir, "case", i), cases[i].input);
  const auto& malformed = malformed_inputs();
  for (std::size_t i = 0; i < malformed.size(); ++i) write_file(numbered(input_dir, "malformed", i), malformed[i]);

  const std::vector<FuzzCase> seeds = engine_seeds();
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const std::string bytes = encode_case(seeds[i]);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!(decode_case({data, bytes.size()}) == seeds[i])) {
      std::fprintf(stderr, "write-seeds: %s does not decode to itself\n", case_name(seeds[i]).c_str());
      return 1;
    }
    write_file(numbered(engines_dir, "seed", i), bytes);
  }
  return 0;
}
