// The one hash of the engines' keys (frontier states, sets of nodes): the
// finaliser of MurmurHash3, which spreads every input bit over the output,
// so that a table may take the low bits and a shard the high ones.
#pragma once

#include <cstdint>

#include "model/uint128.h"

namespace priced_routes {

constexpr std::uint64_t mix_bits(std::uint64_t h) {
  h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDu;
  h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53u;
  return h ^ (h >> 33);
}

constexpr std::uint64_t hash_key(std::uint64_t key) { return mix_bits(key * 0x9E3779B97F4A7C15u); }

// Both halves folded into one word first.
constexpr std::uint64_t hash_key(Uint128 key) {
  return mix_bits(static_cast<std::uint64_t>(key) ^ (static_cast<std::uint64_t>(key >> 64) * 0x9E3779B97F4A7C15u));
}

}  // namespace priced_routes
