/*
 * Checks arithmetic on counts wider than 64 bits: decimal text, carries between words, the throw
 * on overflow, remainders, and rebuilding a value from its residues. Large inputs are built by the
 * type's own addition and multiplication, so a fault in a carry can also show in the tests of text
 * or residues.
 */
#include "wide_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace priced_routes {

namespace {

// Doubles by adding the value to itself, so `+=` must bear its own left side as operand. Exponent
// 255 is the last that works: one more doubling throws.
WideCount power_of_two(int exponent) {
  WideCount value(1);
  for (int i = 0; i < exponent; ++i) value += value;
  return value;
}

TEST(WideCount, WritesDecimal) {
  struct Row {
    WideCount value;
    const char* decimal;
  };
  const Row rows[] = {
      {WideCount(0), "0"},
      {WideCount(7), "7"},
      {WideCount(10'000'000'000'000'000'000ULL), "10000000000000000000"},
      {WideCount(18446744073709551615ULL), "18446744073709551615"},
      {power_of_two(64), "18446744073709551616"},
      {power_of_two(128), "340282366920938463463374607431768211456"},
      {power_of_two(255), "57896044618658097711785492504343953926634992332820282019728792003956564819968"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.value.to_string(), row.decimal);
}

TEST(WideCount, CarriesAcrossWords) {
  WideCount sum(18446744073709551615ULL);
  sum += WideCount(1);
  EXPECT_FALSE(sum.fits_word());
  EXPECT_EQ(sum, power_of_two(64));
  // The smaller value has the larger low word, all ones against 0, so the order must be settled by
  // the higher words first.
  EXPECT_LT(WideCount(18446744073709551615ULL), sum);

  WideCount product(10'000'000'000ULL);
  product *= 10'000'000'000ULL;
  EXPECT_EQ(product.to_string(), "100000000000000000000");
}

TEST(WideCount, RefusesToWrap) {
  WideCount top = power_of_two(255);
  // Both cases land exactly on 2^256: 2^255 + 2^255 here, 2^250 * 2^6 below.
  EXPECT_THROW(top += power_of_two(255), std::overflow_error);
  WideCount big = power_of_two(250);
  EXPECT_THROW(big *= 64, std::overflow_error);
}

// A number from its decimal digits.
WideCount from_decimal(const char* digits) {
  // Starts from zero and takes digits left to right: "427" goes 4, 42, 427. Characters are not
  // checked.
  WideCount value;
  for (const char* c = digits; *c != '\0'; ++c) {
    value *= 10;
    value += static_cast<std::uint64_t>(*c - '0');
  }
  return value;
}

TEST(WideCount, CombinesResiduesPastEachModulus) {
  struct Row {
    WideCount value;
    std::size_t moduli;  // how many of kResidueModuli the value is counted in
  };
  // (2^64 - 1) * p1 + (p1 - 1), the largest value that two residues can tell apart.
  WideCount below_two_moduli(std::numeric_limits<std::uint64_t>::max());  // 2^64 * p1 - 1
  below_two_moduli *= kResidueModuli[1];
  below_two_moduli += kResidueModuli[1] - 1;
  const Row rows[] = {
      {WideCount(0), 1},
      {WideCount(std::numeric_limits<std::uint64_t>::max()), 1},
      {WideCount(12345), 4},
      {power_of_two(64), 2},
      {from_decimal("427223367023290557514"), 2},  // priced routes of a 7 x 7 king grid
      {below_two_moduli, 2},
      {power_of_two(128), 3},
      {power_of_two(128) + power_of_two(64) + WideCount(7), 3},
      {power_of_two(189), 3},
      {from_decimal("34000000000000000000000000000000000000000000000000000000000000"), 4},  // past any count
      {power_of_two(252) + WideCount(99), 4},
  };
  for (const Row& row : rows) {
    // The first residue is the low word, the value modulo 2^64. For 2^64 itself that is 0, the
    // same as for zero, so its row needs a second modulus.
    std::vector<std::uint64_t> residues{row.value.low_word()};
    for (std::size_t i = 1; i < row.moduli; ++i) residues.push_back(row.value.remainder(kResidueModuli[i]));
    EXPECT_EQ(combine_residues(residues), row.value) << row.value.to_string();
  }
}

TEST(WideCount, TakesRemainders) {
  // The low word here is 0, so a remainder that ignored the higher words would give 0, not 6.
  EXPECT_EQ(power_of_two(64).remainder(10), 6u);  // 18446744073709551616
  EXPECT_EQ(from_decimal("100000000000000000000000000000007").remainder(1000), 7u);
  EXPECT_EQ(power_of_two(200).remainder(1), 0u);
}

}  // namespace

}  // namespace priced_routes
