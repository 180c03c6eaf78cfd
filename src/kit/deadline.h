// Deadline: a moment after which an engine gives up and declines, so that
// the program can try an engine for a short while and fall through to
// another when it does not finish in time.
//
// An engine given one looks at it every so often (at a layer's end, every
// few thousand steps of a walk), never in its inner loop, and returns none
// once it has passed. Reading it is thread-safe: it is a clock and a constant.
// Tested through the engines that take one.
#pragma once

#include <algorithm>
#include <chrono>

namespace priced_routes {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(Clock::time_point at) : at_(at) {}

  // A deadline `seconds` from now; zero or less has passed already. Longer
  // than kLongestSeconds is taken as that: the clock's ticks would overflow
  // past about 292 years, and a deadline decades away is none.
  static Deadline after(double seconds) {
    const double bounded = std::min(seconds, kLongestSeconds);
    return Deadline(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded)));
  }
  static constexpr double kLongestSeconds = 1e9;

  bool passed() const { return Clock::now() >= at_; }
  // The seconds until it passes, zero once passed: to hand it to another process.
  double seconds_left() const { return std::max(std::chrono::duration<double>(at_ - Clock::now()).count(), 0.0); }

 private:
  Clock::time_point at_;
};

// True when `deadline` is given and has passed: the form engines test.
inline bool passed(const Deadline* deadline) { return deadline != nullptr && deadline->passed(); }

}  // namespace priced_routes
