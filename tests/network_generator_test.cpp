// The middle rank that benchmark recipes ask for: rounding and the cap at the
// largest rank the input can hold.
#include "network_generator.h"

#include <gtest/gtest.h>

namespace priced_routes {

namespace {

TEST(MiddleRank, RoundsUpAndCapsAtTheLargestRank) {
  WideCount beyond_a_word(18446744073709551615ULL);
  beyond_a_word += WideCount(1);
  struct Row {
    WideCount count;
    std::int32_t rank;
  };
  const Row rows[] = {
      {WideCount(0), 0},
      {WideCount(1), 1},
      {WideCount(2), 1},
      {WideCount(7), 4},
      {WideCount(4294967293ULL), 2147483647},
      {WideCount(4294967294ULL), 2147483647},
      {WideCount(4294967295ULL), 2147483647},
      {WideCount(18446744073709551615ULL), 2147483647},
      {beyond_a_word, 2147483647},
  };
  for (const Row& row : rows) EXPECT_EQ(middle_rank(row.count), row.rank) << row.count.to_string();
}

}  // namespace

}  // namespace priced_routes
