#include "wide_count.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace priced_routes {

namespace {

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
  EXPECT_LT(WideCount(18446744073709551615ULL), sum);

  WideCount product(10'000'000'000ULL);
  product *= 10'000'000'000ULL;
  EXPECT_EQ(product.to_string(), "100000000000000000000");
}

TEST(WideCount, RefusesToWrap) {
  WideCount top = power_of_two(255);
  EXPECT_THROW(top += power_of_two(255), std::overflow_error);
  WideCount big = power_of_two(250);
  EXPECT_THROW(big *= 64, std::overflow_error);
}

}  // namespace

}  // namespace priced_routes
