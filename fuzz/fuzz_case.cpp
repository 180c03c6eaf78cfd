/*
 * Turns a flat run of bytes into a fuzz case and back, and derives from a case the network, the
 * rank and the report name. Most header bytes are kept raw and reduced by remainders where they
 * are used, so any byte string yields a usable case. Decoding and encoding must walk the fields in
 * the same order and widths. A rank may depend on the count of the finished network, so the caller
 * builds the network first, then counts if the rule needs it, then asks for the rank.
 */
#include "fuzz_case.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace priced_routes {

namespace {

constexpr int kFamilies = 5;  // the four generated families, then none
constexpr int kRankRules = 5;
// Seven single bytes, a 4-byte rank word and an 8-byte seed: 7 + 4 + 8 = 19. It must change
// together with the reads in decode_case.
constexpr std::size_t kHeaderBytes = 19;
constexpr int kMaxGridRows = 7;
constexpr Weight kWeightMin = std::numeric_limits<Weight>::min();
constexpr Weight kWeightMax = std::numeric_limits<Weight>::max();

// Weight ranges for generated edges: unit, small, wide, with non-edges
// mixed in, and near the 32-bit limit so that costs need 64 bits.
constexpr std::array<std::pair<Weight, Weight>, 10> kWeightRanges = {{
    {1, 1}, {1, 9}, {1, 1000}, {1, 5}, {0, 1}, {-2, 3}, {kWeightMax - 47, kWeightMax}, {1, kWeightMax},
    {kWeightMin, kWeightMax}, {1, 2}}};

// Weights written by overrides: codes below 0xc0 give -2..9, the rest extremes.
constexpr std::array<Weight, 8> kExtremeWeights = {kWeightMax, kWeightMax - 1, 1 << 30, (1 << 30) - 1,
                                                   kWeightMin, -1, 0, 1};

// Code 6 gives 6 % 12 - 2 = 4. As 0xc0 is 192, a multiple of 8, codes 0xc0 to 0xc7 walk the
// extreme weights from the first entry on.
Weight override_weight(std::uint8_t code) {
  return code < 0xc0 ? code % 12 - 2 : kExtremeWeights[code % kExtremeWeights.size()];
}

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : std::uint8_t{0}; }
  std::uint64_t word(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{byte()} << (8 * i);
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

void put_word(std::string& bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

bool generated(const FuzzCase& fuzz_case) { return fuzz_case.family % kFamilies < 4; }

NetworkRecipe recipe_of(const FuzzCase& fuzz_case) {
  NetworkRecipe recipe;
  recipe.family = static_cast<NetworkFamily>(fuzz_case.family % kFamilies);
  if (recipe.family == NetworkFamily::grid || recipe.family == NetworkFamily::king_grid) {
    recipe.rows = 1 + fuzz_case.rows % kMaxGridRows;
    // The bound shrinks as rows grow, so rows * columns stays within kMaxNode: with 49 nodes and 3
    // rows, columns run from 1 to 16.
    recipe.columns = 1 + fuzz_case.columns % (kMaxNode / recipe.rows);
  } else {
    recipe.rows = fuzz_case.rows % kTableSize;
    // Multiplying before dividing keeps the fraction: 12 nodes have 66 pairs, and a share of 128
    // gives 128 * 66 / 255 = 33 edges.
    recipe.edges = fuzz_case.edge_share * (recipe.rows * (recipe.rows - 1) / 2) / 255;
  }
  const auto& [min_weight, max_weight] = kWeightRanges[fuzz_case.weight_range % kWeightRanges.size()];
  recipe.min_weight = min_weight;
  recipe.max_weight = max_weight;
  recipe.k = 0;
  recipe.seed = fuzz_case.seed;
  recipe.relabel = fuzz_case.relabel;
  return recipe;
}

}  // namespace

FuzzCase decode_case(std::span<const std::uint8_t> bytes) {
  ByteReader reader(bytes);
  FuzzCase fuzz_case;
  fuzz_case.family = reader.byte();
  fuzz_case.rows = reader.byte();
  fuzz_case.columns = reader.byte();
  fuzz_case.edge_share = reader.byte();
  fuzz_case.weight_range = reader.byte();
  fuzz_case.relabel = (reader.byte() & 1) != 0;
  fuzz_case.rank_rule = static_cast<RankRule>(reader.byte() % kRankRules);
  fuzz_case.rank_word = static_cast<std::uint32_t>(reader.word(4));
  fuzz_case.seed = reader.word(8);
  // The reads above consume exactly kHeaderBytes, so this counter stays in step with the reader. A
  // tail of one or two bytes is dropped.
  for (std::size_t at = kHeaderBytes; at + 3 <= bytes.size(); at += 3) {
    // Braced initialisers are evaluated left to right, which fixes the order x, y, weight code.
    fuzz_case.overrides.push_back({reader.byte(), reader.byte(), reader.byte()});
  }
  return fuzz_case;
}

std::string encode_case(const FuzzCase& fuzz_case) {
  std::string bytes;
  for (const std::uint8_t byte : {fuzz_case.family, fuzz_case.rows, fuzz_case.columns, fuzz_case.edge_share,
                                  fuzz_case.weight_range, std::uint8_t{fuzz_case.relabel},
                                  static_cast<std::uint8_t>(fuzz_case.rank_rule)}) {
    bytes += static_cast<char>(byte);
  }
  put_word(bytes, fuzz_case.rank_word, 4);
  put_word(bytes, fuzz_case.seed, 8);
  for (const CellOverride& cell : fuzz_case.overrides) {
    for (const std::uint8_t byte : {cell.x, cell.y, cell.weight_code}) bytes += static_cast<char>(byte);
  }
  return bytes;
}

Network case_network(const FuzzCase& fuzz_case) {
  Network network;
  if (generated(fuzz_case)) {
    network = generate_network(recipe_of(fuzz_case));
  } else {
    network.n = fuzz_case.rows % kTableSize;
  }
  for (const CellOverride& cell : fuzz_case.overrides) {
    const auto x = static_cast<std::size_t>(cell.x % kTableSize);
    const auto y = static_cast<std::size_t>(cell.y % kTableSize);
    // Both cells are written to keep the table symmetric; when overrides repeat a pair, the last
    // one wins.
    network.weight[x][y] = network.weight[y][x] = override_weight(cell.weight_code);
  }
  return network;
}

bool needs_count(const FuzzCase& fuzz_case) {
  return fuzz_case.rank_rule != RankRule::raw && fuzz_case.rank_rule != RankRule::first;
}

std::int32_t case_rank(const FuzzCase& fuzz_case, const WideCount& count) {
  constexpr std::uint64_t kMaxRank = std::numeric_limits<std::int32_t>::max();
  // Capping at 2^31 - 1 keeps the results of the count-based rules within the signed 32-bit rank.
  const std::uint64_t capped = count.fits_word() ? std::min(count.low_word(), kMaxRank) : kMaxRank;
  std::uint64_t rank = 0;
  switch (fuzz_case.rank_rule) {
    case RankRule::raw: return static_cast<std::int32_t>(fuzz_case.rank_word);
    case RankRule::first: rank = 1; break;
    case RankRule::last: rank = capped; break;
    case RankRule::past_last: rank = std::min(capped + 1, kMaxRank); break;
    // The product stays below 2^63, and the rank between 1 and capped: a count of 5 with word 2^31
    // gives 1 + (4 * 2^31 >> 32) = 3. A count of 0 would make capped - 1 wrap round, so it gets
    // rank 1.
    case RankRule::share: rank = capped == 0 ? 1 : 1 + (((capped - 1) * fuzz_case.rank_word) >> 32); break;
  }
  return static_cast<std::int32_t>(rank);
}

std::string case_name(const FuzzCase& fuzz_case) {
  std::string name = "none-" + std::to_string(fuzz_case.rows % kTableSize);
  if (generated(fuzz_case)) name = recipe_name(recipe_of(fuzz_case)) + (fuzz_case.relabel ? "-relabelled" : "");
  return name + " + " + std::to_string(fuzz_case.overrides.size()) + " cells";
}

}  // namespace priced_routes
