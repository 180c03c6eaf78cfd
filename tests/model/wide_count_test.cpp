/*
 * Exercises unsigned arithmetic on numbers below 2^256, which must carry and borrow across 64-bit
 * words and throw where a result does not fit. Most large operands are built by repeated doubling
 * or digit by digit, so many checks rest on += and on *= by a word. The residue tests take a
 * number apart with low_word and remainder, then demand that chinese_remainder or combine_residues
 * puts the same number back together.
 */
#include "model/wide_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace priced_routes {

namespace {

// Doubles 1 exponent times, so += must cope with its own object on the right. 255 is the largest
// usable exponent; one more doubling would throw.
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
  // All 64 bits are set, so adding 1 clears the low word and carries into the next.
  WideCount sum(18446744073709551615ULL);
  sum += WideCount(1);
  EXPECT_FALSE(sum.fits_word());
  EXPECT_EQ(sum, power_of_two(64));
  // The sum's low word is 0, so the order has to be decided by the higher words.
  EXPECT_LT(WideCount(18446744073709551615ULL), sum);

  WideCount product(10'000'000'000ULL);
  product *= 10'000'000'000ULL;
  EXPECT_EQ(product.to_string(), "100000000000000000000");
}

TEST(WideCount, BorrowsAcrossWords) {
  // The three low words are 0, so taking 1 borrows through all of them from the fourth.
  WideCount difference = power_of_two(192);
  difference -= WideCount(1);
  EXPECT_EQ(difference.to_string(), "6277101735386680763835789423207666416102355444464034512895");
  EXPECT_EQ(difference + WideCount(1), power_of_two(192));
  EXPECT_EQ(power_of_two(130) - power_of_two(130), WideCount(0));
  EXPECT_EQ((power_of_two(200) + WideCount(5)) - power_of_two(200), WideCount(5));
}

TEST(WideCount, MultipliesCounts) {
  const WideCount word_max(18446744073709551615ULL);
  EXPECT_EQ((power_of_two(100) + WideCount(3)) * (power_of_two(90) + WideCount(5)),
            WideCount(3) * power_of_two(90) + WideCount(5) * power_of_two(100) + power_of_two(190) + WideCount(15));
  EXPECT_EQ(((power_of_two(100) + WideCount(3)) * (power_of_two(90) + WideCount(5))).to_string(),
            "1569275433846670190958947362143883425284592009424222027791");
  // Four full words multiplied stay just below 2^256, so this must not throw.
  EXPECT_EQ((word_max * word_max * word_max * word_max).to_string(),
            "115792089237316195398462578067141184799968521174335529155754622898352762650625");
  EXPECT_EQ(power_of_two(128) * power_of_two(127), power_of_two(255));
  EXPECT_EQ(power_of_two(200) * WideCount(0), WideCount(0));
}

// Several cases land exactly on 2^256, the first value that does not fit: 128 + 128, 255 doubled,
// and 250 + 6 for the factor 64. The subtraction would give -1.
TEST(WideCount, RefusesToWrap) {
  EXPECT_THROW(power_of_two(128) * power_of_two(128), std::overflow_error);
  EXPECT_THROW(power_of_two(200) * (power_of_two(60) + WideCount(1)), std::overflow_error);
  WideCount small = power_of_two(64);
  EXPECT_THROW(small -= power_of_two(64) + WideCount(1), std::underflow_error);
  WideCount top = power_of_two(255);
  EXPECT_THROW(top += power_of_two(255), std::overflow_error);
  WideCount big = power_of_two(250);
  EXPECT_THROW(big *= 64, std::overflow_error);
}

TEST(WideCount, RebuildsFromResidues) {
  // 2^200 + 12345, 2^130 - 1 and a number below 2^64, from residues modulo
  // primes near 2^26 and 2^31, with and without a word, and out of order.
  WideCount past_128 = power_of_two(130);
  // The value is now 3 * 2^130, whose two low words are both 0, so the residue for the word is 0
  // too.
  past_128 *= 3;
  const WideCount values[] = {power_of_two(200) + WideCount(12345), past_128, WideCount(987654321987654321ULL)};
  // The moduli of a set share no factor, and their product must exceed the value. The first set
  // gives about 2^(64 + 52 + 93) = 2^209, enough for 2^200 + 12345.
  const std::vector<std::vector<std::uint64_t>> moduli_sets = {
      {0, 67108859, 67108837, 2147483647, 2147483629, 2147483587},
      {2147483629, 67108859, 2147483587, 67108837, 2147483579, 2147483563, 2147483549},
      {0, 4093, 4091, 4079, 2147483647, 2147483629, 2147483587, 2147483579},
  };
  for (const WideCount& value : values) {
    for (const auto& moduli : moduli_sets) {
      std::vector<Residue> residues;
      for (const std::uint64_t modulus : moduli) {
        // Modulus 0 stands for 2^64, which a word cannot hold, and its residue is the low word.
        residues.push_back({modulus, modulus == 0 ? value.low_word() : value.remainder(modulus)});
      }
      EXPECT_EQ(chinese_remainder(residues), value) << value.to_string() << " from " << moduli.size() << " residues";
    }
  }
  // 13 satisfies both residues, yet the call must throw, because 6 and 9 share the factor 3.
  const Residue shared_factor[] = {{6, 1}, {9, 4}};
  EXPECT_THROW(chinese_remainder(shared_factor), std::invalid_argument);
}

// A number from its decimal digits.
WideCount from_decimal(const char* digits) {
  // Starts from 0 and shifts in one digit at a time: "427" goes 4, 42, 427. Characters are not
  // checked, so pass digits only.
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
  // (2^64 - 1) * p1 + (p1 - 1) is the largest number that two moduli can tell apart.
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
    // combine_residues gets no moduli, so position matters: the low word first, then the
    // remainders in the order of kResidueModuli.
    std::vector<std::uint64_t> residues{row.value.low_word()};
    for (std::size_t i = 1; i < row.moduli; ++i) residues.push_back(row.value.remainder(kResidueModuli[i]));
    EXPECT_EQ(combine_residues(residues), row.value) << row.value.to_string();
  }
}

TEST(WideCount, TakesRemainders) {
  EXPECT_EQ(power_of_two(64).remainder(10), 6u);  // 18446744073709551616
  EXPECT_EQ(from_decimal("100000000000000000000000000000007").remainder(1000), 7u);
  EXPECT_EQ(power_of_two(200).remainder(1), 0u);
}

}  // namespace

}  // namespace priced_routes
