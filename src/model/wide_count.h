// WideCount: an unsigned 256-bit counter for numbers of priced routes.
//
// No count this program can meet exceeds it. With nodes up to 49, a route
// from node 1 to n passes at most 47 inner nodes in some order, so there are
// at most sum_j 47!/(47-j)! < e * 47! < 7.1e59 routes, each priced in at most
// 48 ways: under 3.4e61 < 2^206. Additions therefore never wrap; they are
// still checked, so that a broken caller is caught rather than answered, as
// are differences (an inclusion-exclusion sum kept as two halves) and
// products. A count worked out modulo several numbers is rebuilt from its
// residues here too, by the Chinese remainder theorem (chinese_remainder,
// combine_residues over kResidueModuli).
//
// Time: every operation is a handful of word operations. Tested in
// tests/model/wide_count_test.cpp against known decimal expansions.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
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

  // Subtracts other; throws std::underflow_error if other is the larger, so
  // that a signed sum (inclusion-exclusion) kept as two halves is checked.
  WideCount& operator-=(const WideCount& other);
  friend WideCount operator-(WideCount a, const WideCount& b) { return a -= b; }

  // Multiplies by a word, or by another count; throws std::overflow_error
  // on overflow.
  WideCount& operator*=(std::uint64_t factor);
  WideCount& operator*=(const WideCount& factor);
  friend WideCount operator*(WideCount a, const WideCount& b) { return a *= b; }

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

  // The remainder of the value divided by `divisor` (not zero).
  std::uint64_t remainder(std::uint64_t divisor) const;

  // The value in decimal, without sign or leading zeros ("0" for zero).
  std::string to_string() const;

 private:
  [[noreturn]] static void overflowed();  // throws the overflow_error of operator+=

  std::array<std::uint64_t, 4> limbs_{};  // little-endian 64-bit limbs
};

// A count known modulo one number: `modulus` 0 stands for 2^64 (wrapping
// word arithmetic) and may only come first; any other lies in 2..2^63.
struct Residue {
  std::uint64_t modulus = 0;
  std::uint64_t value = 0;  // below the modulus
};

// The least number congruent to every residue, by the Chinese remainder
// theorem (Garner's mixed-radix digits): the moduli must be pairwise coprime
// and their product at most 2^256. A count below that product is returned
// exactly. Time: O(r^2) word operations for r residues.
WideCount chinese_remainder(std::span<const Residue> residues);

// Counting by residues: counts kept modulo kResidueModuli[0..j) (2^64, then
// primes below 2^63, so that two residues add without wrapping) determine
// every count below the product of those moduli, at least 2^(64 + 63 (j - 1)):
// all four, past 2^253, cover every count above; fewer do when a bound on
// the count allows. kResidueModuli[0] stands for 2^64 (residues are the
// value's low word) and is written 0.
inline constexpr std::array<std::uint64_t, 4> kResidueModuli = {0, 9223372036854775783u, 9223372036854775643u,
                                                                9223372036854775549u};

// The least number below the product of kResidueModuli[0..residues.size())
// with these residues (each below its modulus), by the Chinese remainder
// theorem in Garner's mixed-radix form. At most kResidueModuli.size() residues.
WideCount combine_residues(std::span<const std::uint64_t> residues);

}  // namespace priced_routes
