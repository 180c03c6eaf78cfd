/*
 * Multiplies the counter by a word and prints it in decimal, limb by limb, with a 128-bit
 * intermediate to hold what passes from one limb to the next.
 */
#include "wide_count.h"

#include <algorithm>
#include <stdexcept>

namespace priced_routes {

namespace {
__extension__ typedef unsigned __int128 Uint128;
}  // namespace

void WideCount::overflowed() { throw std::overflow_error("route count exceeds 256 bits"); }

WideCount& WideCount::operator*=(std::uint64_t factor) {
  Uint128 carry = 0;
  for (auto& limb : limbs_) {
    // Cannot wrap: (2^64 - 1)^2 plus a carry of at most 2^64 - 1 is below 2^128.
    const Uint128 product = static_cast<Uint128>(limb) * factor + carry;
    limb = static_cast<std::uint64_t>(product);
    carry = product >> 64;
  }
  // The limbs already hold the product modulo 2^256 when this throws.
  if (carry != 0) throw std::overflow_error("route count exceeds 256 bits");
  return *this;
}

std::string WideCount::to_string() const {
  // Peel off 19 decimal digits at a time by long division of the limbs.
  constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000ULL;
  auto rest = limbs_;
  std::string digits;
  do {
    Uint128 remainder = 0;
    for (int i = 3; i >= 0; --i) {
      // The remainder is below kChunk, which is below 2^64, so the shift loses nothing and the
      // quotient fits a word.
      const Uint128 part = (remainder << 64) | rest[static_cast<std::size_t>(i)];
      rest[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(part / kChunk);
      remainder = part % kChunk;
    }
    auto chunk = static_cast<std::uint64_t>(remainder);
    const bool last = std::all_of(rest.begin(), rest.end(), [](std::uint64_t x) { return x == 0; });
    // Lower chunks keep their zeros: 10^19 gives nineteen zeros, then a last chunk of 1.
    for (int d = 0; d < 19 && (!last || chunk != 0); ++d) {
      digits.push_back(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
    }
    if (last) break;
  } while (true);
  if (digits.empty()) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace priced_routes
