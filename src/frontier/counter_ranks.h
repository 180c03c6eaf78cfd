// The frontier counter spread over the ranks of a Job (kit/job.h): which
// rank owns a state, how a move bound for another rank travels as bytes,
// and the totals of the complete routes summed over the ranks.
//
// A state's place comes from the high 32 bits of its hash_key
// (kit/hashing.h) times the ranks: the owner rank is the high word of the
// product, and its low word, the state's place within that rank's share,
// picks the shard (the thread) within the rank the way the threads alone
// share a layer; the low bits stay for the shards' indexes
// (shard_table.h). With one rank the shard is the one the threads alone
// would choose, and the ranks need not have as many threads as each other.
//
// A move travels as its key's low bytes (as many as a plan of its width
// needs, frontier_moves.h) and its 2 kModuli residue words
// (counter_residues.h), no padding, no hash (the owner computes it). The
// moves bound for one rank travel in blocks, one a round of a step, each
// sorted by the shard of that rank they are for, so that each of its
// shards adds its own straight from the bytes received:
//
//   block:  [bytes for shard 0] ... [bytes for shard S-1]   S 64-bit words
//           [moves for shard 0] ... [moves for shard S-1]   records
//
// where S is the receiving rank's shards.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "frontier/counter_residues.h"
#include "frontier/frontier_moves.h"
#include "kit/job.h"
#include "model/uint128.h"

namespace priced_routes {

// The place of a state of hash_key `hash` among `ranks` ranks (see above).
inline std::uint64_t state_place(std::uint64_t hash, unsigned ranks) { return (hash >> 32) * ranks; }
inline unsigned place_rank(std::uint64_t place) { return static_cast<unsigned>(place >> 32); }
inline unsigned place_shard(std::uint64_t place, unsigned shards) {
  return static_cast<unsigned>(((place & 0xffffffffu) * shards) >> 32);
}

// Moves as bytes, for a plan `width` wide.
template <class Key, std::size_t kModuli>
class MovePacking {
 public:
  static_assert(std::endian::native == std::endian::little, "a key's low bytes are its first");
  using Counts = ResidueCounts<kModuli>;

  explicit MovePacking(int width)
      : key_bytes_((static_cast<std::size_t>(width * FrontierMoves<Key>::label_bits(width)) + 7) / 8) {}

  std::size_t record_bytes() const { return key_bytes_ + sizeof(Counts); }

  // Appends the move (`into` has room for it: no reallocation).
  void append(std::vector<std::byte>& into, Key key, const Counts& counts) const {
    const std::size_t at = into.size();
    into.resize(at + record_bytes());
    std::memcpy(into.data() + at, &key, key_bytes_);
    std::memcpy(into.data() + at + key_bytes_, counts.data(), sizeof(Counts));
  }

  // The move at `record`, which record_bytes() bytes follow.
  void read(const std::byte* record, Key& key, Counts& counts) const {
    key = Key{0};
    std::memcpy(&key, record, key_bytes_);
    std::memcpy(counts.data(), record + key_bytes_, sizeof(Counts));
  }

 private:
  std::size_t key_bytes_;
};

// visit(moves, bytes) for the section of shard `shard` in every block of
// `bytes`, blocks for a rank of `shards` shards (see above).
template <class Visit>
void for_each_section(std::span<const std::byte> bytes, unsigned shards, unsigned shard, const Visit& visit) {
  const std::size_t header = std::size_t{shards} * sizeof(std::uint64_t);
  for (std::size_t at = 0; at < bytes.size();) {
    assert(at + header <= bytes.size());
    std::uint64_t before = 0;
    std::uint64_t total = 0;
    std::uint64_t mine = 0;
    for (unsigned v = 0; v < shards; ++v) {
      std::uint64_t size = 0;
      std::memcpy(&size, bytes.data() + at + v * sizeof(std::uint64_t), sizeof(size));
      if (v < shard) before += size;
      if (v == shard) mine = size;
      total += size;
    }
    if (mine != 0) visit(bytes.data() + at + header + before, static_cast<std::size_t>(mine));
    at += header + total;
  }
}

// Every rank's residue counts (a pass from modulus `first`) added into
// each rank's `counts`. add_up adds modulo 2^64, which would wrap residues
// near 2^63: the halves of 32 bits are added apart (without wrapping, for
// fewer than 2^32 ranks) and joined modulo each modulus.
template <std::size_t kSize>
void add_up_residues(Job& job, std::array<std::uint64_t, kSize>& counts, std::size_t first) {
  std::array<std::uint64_t, 2 * kSize> halves{};
  for (std::size_t i = 0; i < kSize; ++i) {
    halves[2 * i] = counts[i] & 0xffffffffu;
    halves[2 * i + 1] = counts[i] >> 32;
  }
  job.add_up(halves);
  for (std::size_t i = 0; i < kSize; ++i) {
    const Uint128 sum = (Uint128{halves[2 * i + 1]} << 32) + halves[2 * i];
    const std::uint64_t modulus = kResidueModuli[first + i % (kSize / 2)];
    counts[i] = static_cast<std::uint64_t>(modulus == 0 ? sum : sum % modulus);  // 0 stands for 2^64
  }
}

}  // namespace priced_routes
