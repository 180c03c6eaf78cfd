#include "wide_count.h"

#include <algorithm>
#include <stdexcept>

namespace priced_routes {

namespace {
__extension__ typedef unsigned __int128 Uint128;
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

}  // namespace priced_routes
