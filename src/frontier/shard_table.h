// ShardTable: one shard of the layer the frontier counter is making, the
// states that hash to one thread, each with its residue counts
// (counter_residues.h) summed over the moves that reach it.
//
// The states lie in a MappedArray (mapped_array.h) in the order found, which
// becomes the shard's part of the layer read at the next step, and an
// open-addressing index of 32-bit slots over them (linear probing on the
// low bits of hash_key, kit/hashing.h) finds a state's entry; the index is
// rebuilt twice as large before it is kMaxLoad full, and is all the table
// holds besides the states (4 bytes a slot, two slots a state on average).
// Every growth is asked of a SharedBudget first.
//
// A slot holds a state's place and a tag of its hash (SlotTags,
// kit/hashing.h), so that a probe reads a state only where the tag
// matches, and prefetch_state fetches the one a move will most likely add
// to while the moves before it are added (random 28 --edges 105 on one
// thread: 15 s of the counter's own time instead of 21). The index asks
// for huge pages as the states do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "frontier/counter_residues.h"
#include "frontier/mapped_array.h"
#include "kit/hashing.h"
#include "kit/memory_budget.h"

namespace priced_routes {

// A frontier state (frontier_moves.h) and its counts.
template <class Key, std::size_t kModuli>
struct CountedState {
  Key key;
  ResidueCounts<kModuli> counts;
};

template <class Key, std::size_t kModuli>
class alignas(kCacheLine) ShardTable {
 public:
  using State = CountedState<Key, kModuli>;

  // An index grows (doubles) before it is more than this full.
  static constexpr double kMaxLoad = 0.7;

  MappedArray<State>& states() { return states_; }
  std::size_t size() const { return states_.size(); }

  // A fresh index for about `expected` states.
  bool start(std::size_t expected, SharedBudget& budget) {
    std::size_t slots = kFirstSlots;
    while (static_cast<double>(expected) > kMaxLoad * static_cast<double>(slots)) slots *= 2;
    return reindex(slots, budget);
  }

  // Fetches the index slot of `hash` into the cache ahead of add().
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&index_[hash & mask_]); }

  // Fetches the state that the first slot of `hash` holds, where its tag
  // matches, into the cache ahead of add(): after prefetch() has fetched
  // that slot.
  void prefetch_state(std::uint64_t hash) const {
    const std::uint32_t slot = index_[hash & mask_];
    if (slot != kNoIndex && tags_.match(slot, hash)) __builtin_prefetch(&states_[tags_.named(slot)]);
  }

  // Adds `counts` (for a pass from modulus `first`) to the state `key` of
  // hash_key `hash`, added if new; false when the budget does not allow
  // growth or the shard is full.
  bool add(Key key, std::uint64_t hash, const ResidueCounts<kModuli>& counts, std::size_t first,
           SharedBudget& budget) {
    std::size_t at = hash & mask_;
    for (; index_[at] != kNoIndex; at = (at + 1) & mask_) {
      if (!tags_.match(index_[at], hash)) continue;
      State& state = states_[tags_.named(index_[at])];
      if (state.key == key) {
        add_counts(state.counts, counts, first);
        return true;
      }
    }
    if (states_.size() + 1 >= kNoIndex || !states_.push_back({key, counts}, budget)) return false;
    index_[at] = static_cast<std::uint32_t>(states_.size() - 1) | tags_.of(hash);
    if (static_cast<double>(states_.size()) > kMaxLoad * static_cast<double>(index_.size())) {
      return reindex(2 * index_.size(), budget);
    }
    return true;
  }

  // The states and the index given back.
  void release(SharedBudget& budget) {
    states_.release(budget);
    budget.release(index_.capacity() * sizeof(std::uint32_t));
    std::vector<std::uint32_t>().swap(index_);
  }

 private:
  static constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();  // a free slot
  static constexpr std::size_t kFirstSlots = 1024;

  // The index rebuilt with `slots` places (a power of two); the old one is
  // freed first, as the states hold every key.
  bool reindex(std::size_t slots, SharedBudget& budget) {
    budget.release(index_.capacity() * sizeof(std::uint32_t));
    std::vector<std::uint32_t>().swap(index_);  // freed (assigning {} would keep the buffer)
    if (!budget.grow(slots * sizeof(std::uint32_t))) return false;
    index_.reserve(slots);
    if (slots * sizeof(std::uint32_t) >= kHugeFrom) advise_huge_pages(index_.data(), slots * sizeof(std::uint32_t));
    index_.assign(slots, kNoIndex);
    mask_ = slots - 1;
    // A place is below kMaxLoad * slots, so a slot in use is never kNoIndex.
    tags_ = SlotTags(slots);
    for (std::size_t i = 0; i < states_.size(); ++i) {
      const std::uint64_t hash = hash_key(states_[i].key);
      std::size_t at = hash & mask_;
      while (index_[at] != kNoIndex) at = (at + 1) & mask_;
      index_[at] = static_cast<std::uint32_t>(i) | tags_.of(hash);
    }
    return true;
  }

  MappedArray<State> states_;
  std::vector<std::uint32_t> index_;
  std::size_t mask_ = 0;
  SlotTags tags_;
};

}  // namespace priced_routes
