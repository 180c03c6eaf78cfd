// The one hash of the engines' keys (frontier states, sets of nodes): the
// finaliser of MurmurHash3, which spreads every input bit over the output,
// so that a table may take the low bits and a shard the high ones (and a
// slot's tag, SlotTags below, the low bits above the table's).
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

// Tags for an open-addressing index of 32-bit slots, a power of two of
// them, probed from the low bits of a hash: a slot holds what it names (a
// place below the slot count) in the bits of those low bits, and in the
// bits above them, where the index has fewer than 2^32 slots, the hash's
// bits there, its tag. A probe reads the entry a slot names only where the
// tag matches (a cache miss spared in a large table), and a tag never
// repeats the bits that chose the slot, nor the high ones that choose a
// shard.
class SlotTags {
 public:
  SlotTags() = default;
  explicit SlotTags(std::uint64_t slots)
      : mask_(slots > std::uint64_t{1} << 31 ? 0 : ~static_cast<std::uint32_t>(slots - 1)) {}

  std::uint32_t of(std::uint64_t hash) const { return static_cast<std::uint32_t>(hash) & mask_; }
  // Whether `slot` may hold the entry of `hash`.
  bool match(std::uint32_t slot, std::uint64_t hash) const {
    return ((slot ^ static_cast<std::uint32_t>(hash)) & mask_) == 0;
  }
  // What `slot` names, its tag taken off.
  std::uint32_t named(std::uint32_t slot) const { return slot & ~mask_; }

 private:
  std::uint32_t mask_ = 0;  // the bits of a slot above those of a place
};

}  // namespace priced_routes
