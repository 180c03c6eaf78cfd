// FuzzCase: fuzz bytes read as a structured network for fuzz_engines: a
// recipe of bench/network_generator.h (or no generated part), cells written
// over it (junk outside 1..n, self-loops and non-edges included), and a rule
// for the rank. Bytes past the end read as zero, so every input is a case.
//
//   offset  bytes  field
//   0       1      family: complete, grid, king_grid, random, none (value % 5)
//   1       1      complete, random, none: nodes (value % 50); grids: rows 1..7
//   2       1      grids: columns 1..49/rows
//   3       1      random: edges, as a share value/255 of all pairs
//   4       1      weight range: an index into the table of fuzz_case.cpp
//   5       1      relabel the inner nodes (bit 0)
//   6       1      rank rule (value % 5, RankRule)
//   7       4      rank word, little-endian
//   11      8      seed, little-endian
//   19      3 per  overrides: x % 50, y % 50, weight code; both cells x-y and y-x
//
// Time: linear in the bytes. Exercised by fuzz_engines; write_seeds checks
// that every seed it writes decodes to the case it encodes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/network.h"
#include "model/wide_count.h"
#include "network_generator.h"

namespace priced_routes {

enum class RankRule : std::uint8_t {
  raw,        // k is the rank word as a signed 32-bit value
  first,      // k = 1
  last,       // k = the count
  past_last,  // k = the count + 1
  share,      // k = 1 + (count - 1) * word / 2^32
};

struct CellOverride {
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  std::uint8_t weight_code = 0;  // see override_weight in fuzz_case.cpp

  friend bool operator==(const CellOverride&, const CellOverride&) = default;
};

struct FuzzCase {
  std::uint8_t family = 0;
  std::uint8_t rows = 0;
  std::uint8_t columns = 0;
  std::uint8_t edge_share = 0;
  std::uint8_t weight_range = 0;
  bool relabel = false;
  RankRule rank_rule = RankRule::raw;
  std::uint32_t rank_word = 0;
  std::uint64_t seed = 0;
  std::vector<CellOverride> overrides;

  friend bool operator==(const FuzzCase&, const FuzzCase&) = default;
};

FuzzCase decode_case(std::span<const std::uint8_t> bytes);
std::string encode_case(const FuzzCase& fuzz_case);

// The network without its rank (k = 0): generated, then overridden.
Network case_network(const FuzzCase& fuzz_case);

// The rank the rule asks for, given the count of priced routes.
std::int32_t case_rank(const FuzzCase& fuzz_case, const WideCount& count);

// True when the rank rule needs the count first.
bool needs_count(const FuzzCase& fuzz_case);

// "grid-3x4-w1..9-k0-s7-relabelled + 2 cells" or "none-5 + 3 cells", for reports.
std::string case_name(const FuzzCase& fuzz_case);

}  // namespace priced_routes
