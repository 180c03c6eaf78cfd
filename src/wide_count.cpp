#include "wide_count.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace priced_routes {

namespace {
__extension__ typedef unsigned __int128 Uint128;

std::uint64_t multiply_mod(std::uint64_t a, std::uint64_t b, std::uint64_t modulus) {
  return static_cast<std::uint64_t>(static_cast<Uint128>(a) * b % modulus);
}

// base^exponent mod modulus.
std::uint64_t power_mod(std::uint64_t base, std::uint64_t exponent, std::uint64_t modulus) {
  std::uint64_t result = 1 % modulus;
  for (base %= modulus; exponent != 0; exponent >>= 1) {
    if ((exponent & 1u) != 0) result = multiply_mod(result, base, modulus);
    base = multiply_mod(base, base, modulus);
  }
  return result;
}

// 2^64 mod modulus.
std::uint64_t word_mod(std::uint64_t modulus) { return static_cast<std::uint64_t>((Uint128{1} << 64) % modulus); }
}  // namespace

WideCount& WideCount::operator+=(const WideCount& other) {
  bool carry = false;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    std::uint64_t sum = 0;
    const bool first = __builtin_add_overflow(limbs_[i], other.limbs_[i], &sum);
    const bool second = __builtin_add_overflow(sum, std::uint64_t{carry}, &limbs_[i]);
    carry = first || second;
  }
  if (carry) throw std::overflow_error("route count exceeds 256 bits");
  return *this;
}

WideCount& WideCount::operator*=(std::uint64_t factor) {
  Uint128 carry = 0;
  for (auto& limb : limbs_) {
    const Uint128 product = static_cast<Uint128>(limb) * factor + carry;
    limb = static_cast<std::uint64_t>(product);
    carry = product >> 64;
  }
  if (carry != 0) throw std::overflow_error("route count exceeds 256 bits");
  return *this;
}

std::uint64_t WideCount::remainder(std::uint64_t divisor) const {
  Uint128 rest = 0;
  for (std::size_t i = limbs_.size(); i-- > 0;) rest = ((rest << 64) | limbs_[i]) % divisor;
  return static_cast<std::uint64_t>(rest);
}

std::string WideCount::to_string() const {
  // Peel off 19 decimal digits at a time by long division of the limbs.
  constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000ULL;
  auto rest = limbs_;
  std::string digits;
  do {
    Uint128 remainder = 0;
    for (int i = 3; i >= 0; --i) {
      const Uint128 part = (remainder << 64) | rest[static_cast<std::size_t>(i)];
      rest[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(part / kChunk);
      remainder = part % kChunk;
    }
    auto chunk = static_cast<std::uint64_t>(remainder);
    const bool last = std::all_of(rest.begin(), rest.end(), [](std::uint64_t x) { return x == 0; });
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

WideCount combine_residues(std::span<const std::uint64_t> residues) {
  assert(residues.size() <= kResidueModuli.size());
  // digits[i] in [0, modulus i): the value is digits[0] + m0 (digits[1] + m1 (digits[2] + ...)).
  std::array<std::uint64_t, kResidueModuli.size()> digits{};
  for (std::size_t i = 0; i < residues.size(); ++i) {
    if (i == 0) {
      digits[0] = residues[0];
      continue;
    }
    const std::uint64_t p = kResidueModuli[i];
    assert(residues[i] < p);
    // The digits so far, read modulo p, and the product of the moduli before i modulo p.
    std::uint64_t so_far = 0;
    std::uint64_t product = 1;
    for (std::size_t j = 0; j < i; ++j) {
      so_far = (so_far + multiply_mod(digits[j] % p, product, p)) % p;
      product = multiply_mod(product, j == 0 ? word_mod(p) : kResidueModuli[j] % p, p);
    }
    const std::uint64_t difference = (residues[i] + p - so_far) % p;
    digits[i] = multiply_mod(difference, power_mod(product, p - 2, p), p);  // p is prime: Fermat's inverse
  }
  WideCount value;
  for (std::size_t i = residues.size(); i-- > 0;) {
    if (i == 0) {
      value *= std::uint64_t{1} << 32;  // times 2^64, in two steps of a word
      value *= std::uint64_t{1} << 32;
    } else {
      value *= kResidueModuli[i];
    }
    value += digits[i];
  }
  return value;
}

}  // namespace priced_routes
