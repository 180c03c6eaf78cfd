/*
 * Turns a floating-point count into a short text for people to read.
 */
#include "kit/progress.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace priced_routes {

std::string rough_count(double count) {
  // Infinity and NaN go first, since neither llround nor the cast to int below could take them.
  if (!std::isfinite(count)) return "without end";
  if (count < 1e6) return std::to_string(std::llround(count));
  int exponent = static_cast<int>(std::floor(std::log10(count)));
  double mantissa = std::round(count / std::pow(10.0, exponent) * 10) / 10;
  if (mantissa >= 10) {  // 9.96e9 rounds to 1.0e10
    mantissa /= 10;
    ++exponent;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1fe%d", mantissa, exponent);
  return text.data();
}

}  // namespace priced_routes
