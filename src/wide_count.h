// WideCount: an unsigned 256-bit counter for numbers of priced routes.
//
// No count this program can meet exceeds it. With nodes up to 49, a route
// from node 1 to n passes at most 47 inner nodes in some order, so there are
// at most sum_j 47!/(47-j)! < e * 47! < 7.1e59 routes, each priced in at most
// 48 ways: under 3.4e61 < 2^206. Additions therefore never wrap; they are
// still checked, so that a broken caller is caught rather than answered.
//
// Time: every operation is a handful of word operations. Tested in
// tests/wide_count_test.cpp against known decimal expansions.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace priced_routes {

class WideCount {
 public:
  constexpr WideCount() = default;
  constexpr WideCount(std::uint64_t value) : limbs_{value, 0, 0, 0} {}  // NOLINT: a count from a word is lossless

  // Adds other; throws std::overflow_error if the sum does not fit 256 bits.
  // Inline: the counting engines add once per move of every state.
  WideCount& operator+=(const WideCount& other) {
    bool carry = false;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::uint64_t sum = 0;
      const bool first = __builtin_add_overflow(limbs_[i], other.limbs_[i], &sum);
      const bool second = __builtin_add_overflow(sum, std::uint64_t{carry}, &limbs_[i]);
      carry = first || second;
    }
    if (carry) [[unlikely]] overflowed();
    return *this;
  }
  friend WideCount operator+(WideCount a, const WideCount& b) { return a += b; }

  // Multiplies by a word; throws std::overflow_error on overflow.
  WideCount& operator*=(std::uint64_t factor);

  friend constexpr bool operator==(const WideCount&, const WideCount&) = default;
  friend constexpr std::strong_ordering operator<=>(const WideCount& a, const WideCount& b) {
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
    }
    return std::strong_ordering::equal;
  }

  // True when the value fits one 64-bit word; then low_word() is all of it.
  constexpr bool fits_word() const { return (limbs_[1] | limbs_[2] | limbs_[3]) == 0; }
  constexpr std::uint64_t low_word() const { return limbs_[0]; }

  // The value in decimal, without sign or leading zeros ("0" for zero).
  std::string to_string() const;

 private:
  [[noreturn]] static void overflowed();  // throws the overflow_error of operator+=

  std::array<std::uint64_t, 4> limbs_{};  // little-endian 64-bit limbs
};

}  // namespace priced_routes
