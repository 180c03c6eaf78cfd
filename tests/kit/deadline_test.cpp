// Deadlines: passed at once for no time, and never overflowing into the past
// for times longer than the clock's range (an estimate of listing 10^20
// routes is 10^11 seconds).
#include "kit/deadline.h"

#include <gtest/gtest.h>

namespace priced_routes {

namespace {

TEST(Deadline, PassesOnlyOnceItsTimeIsUp) {
  const struct {
    double seconds;
    bool passed;
  } rows[] = {{-1, true}, {0, true}, {3600, false}, {1e11, false}, {1e30, false}};
  for (const auto& row : rows) {
    EXPECT_EQ(Deadline::after(row.seconds).passed(), row.passed) << row.seconds << " s";
  }
  EXPECT_FALSE(passed(nullptr));
}

}  // namespace

}  // namespace priced_routes
