#include "model/wide_count.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "model/uint128.h"

namespace priced_routes {

void WideCount::overflowed() { throw std::overflow_error("route count exceeds 256 bits"); }

WideCount& WideCount::operator-=(const WideCount& other) {
  bool borrow = false;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    std::uint64_t difference = 0;
    const bool first = __builtin_sub_overflow(limbs_[i], other.limbs_[i], &difference);
    const bool second = __builtin_sub_overflow(difference, std::uint64_t{borrow}, &limbs_[i]);
    borrow = first || second;
  }
  if (borrow) throw std::underflow_error("route count difference below zero");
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

WideCount& WideCount::operator*=(const WideCount& factor) {
  // Schoolbook: every product of limbs i and j lands at limb i + j, and
  // must land below the fourth limb unless it is zero.
  std::array<std::uint64_t, 4> product{};
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    if (limbs_[i] == 0) continue;
    Uint128 carry = 0;
    for (std::size_t j = 0; j < factor.limbs_.size(); ++j) {
      const Uint128 part = static_cast<Uint128>(limbs_[i]) * factor.limbs_[j] + carry;
      if (i + j >= product.size()) {
        if (part != 0) throw std::overflow_error("route count exceeds 256 bits");
        continue;
      }
      const Uint128 sum = part + product[i + j];
      product[i + j] = static_cast<std::uint64_t>(sum);
      carry = sum >> 64;
    }
    if (carry != 0) throw std::overflow_error("route count exceeds 256 bits");
  }
  limbs_ = product;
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

std::uint64_t WideCount::remainder(std::uint64_t divisor) const {
  Uint128 rest = 0;
  for (std::size_t i = limbs_.size(); i-- > 0;) rest = ((rest << 64) | limbs_[i]) % divisor;
  return static_cast<std::uint64_t>(rest);
}

WideCount chinese_remainder(std::span<const Residue> residues) {
  // x = d_0 + m_0 (d_1 + m_1 (d_2 + ...)): digit d_i is found modulo m_i
  // from the digits before it, with every product of two numbers below
  // m_i < 2^63 worked in 128 bits. A modulus of 2^64, first, takes the value itself as its
  // digit, and every later modulus reduces 2^64 like any other factor.
  std::vector<std::uint64_t> digits;
  for (std::size_t i = 0; i < residues.size(); ++i) {
    const std::uint64_t modulus = residues[i].modulus;
    if (modulus == 0) {
      if (i != 0) throw std::invalid_argument("chinese_remainder: a modulus of 2^64 comes first");
      digits.push_back(residues[i].value);
      continue;
    }
    auto factor_mod = [modulus](std::uint64_t factor) -> std::uint64_t {
      return factor == 0 ? static_cast<std::uint64_t>((Uint128{1} << 64) % modulus) : factor % modulus;
    };
    // The digits so far, as a value modulo this modulus, and the product of their moduli.
    std::uint64_t value = 0;
    std::uint64_t place = 1;
    for (std::size_t d = 0; d < digits.size(); ++d) {
      value = static_cast<std::uint64_t>((value + static_cast<Uint128>(place) * (digits[d] % modulus)) % modulus);
      place = static_cast<std::uint64_t>(static_cast<Uint128>(place) * factor_mod(residues[d].modulus) % modulus);
    }
    // d = (residue - value) / place modulo this modulus; the inverse by Fermat fails for
    // composite moduli, so by the extended Euclidean algorithm.
    std::int64_t old_r = static_cast<std::int64_t>(place), r = static_cast<std::int64_t>(modulus);
    std::int64_t old_s = 1, s = 0;
    while (r != 0) {
      const std::int64_t q = old_r / r;
      std::tie(old_r, r) = std::pair{r, old_r - q * r};
      std::tie(old_s, s) = std::pair{s, old_s - q * s};
    }
    if (old_r != 1) throw std::invalid_argument("chinese_remainder: moduli not coprime");
    const auto inverse = static_cast<std::uint64_t>(old_s < 0 ? old_s + static_cast<std::int64_t>(modulus) : old_s);
    const std::uint64_t difference = (residues[i].value % modulus + modulus - value) % modulus;
    digits.push_back(static_cast<std::uint64_t>(static_cast<Uint128>(difference) * inverse % modulus));
  }
  WideCount result;
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (residues[i].modulus == 0) {
      result *= std::uint64_t{1} << 32;
      result *= std::uint64_t{1} << 32;
    } else {
      result *= residues[i].modulus;
    }
    result += WideCount(digits[i]);
  }
  return result;
}

WideCount combine_residues(std::span<const std::uint64_t> residues) {
  assert(residues.size() <= kResidueModuli.size());
  std::array<Residue, kResidueModuli.size()> known{};
  for (std::size_t i = 0; i < residues.size(); ++i) known[i] = {kResidueModuli[i], residues[i]};
  return chinese_remainder(std::span(known).first(residues.size()));
}

}  // namespace priced_routes
