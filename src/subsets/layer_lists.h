// Layer lists: the cost lists of one layer of the subset engine's list pass
// (list_ranking.h), written block by block by the threads. The lists of a
// block lie end to end, in index order, in the PackedLists (kit/packed_lists.h)
// of the thread that built it, from the list its entry in the table of
// blocks names:
//
//   blocks:  [part 0, list 0] [part 1, list 0] [part 0, list 2k] ...
//   list of (T, p_j, h) = part[first + payload_index(state_index(rank in block, t, j), h)]
//
// so a thread writes only its own part, and a state of the next layer finds
// any list of this one by its set's rank.
//
// Tested through the engine (tests/subsets/subset_engine_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kit/packed_lists.h"
#include "model/cost_list.h"
#include "subsets/layer_runner.h"
#include "subsets/subset_graph.h"

namespace priced_routes {

class LayerLists {
 public:
  // `share.threads` empty parts and a table of its blocks.
  explicit LayerLists(const LayerShare& share) : shift_(share.shift), parts_(share.threads), blocks_(share.blocks) {}
  LayerLists() = default;

  // The same, the parts being those of `done` emptied, their room kept, so
  // that a layer's lists are not written into freshly faulted pages again.
  LayerLists(const LayerShare& share, LayerLists&& done) : shift_(share.shift), parts_(std::move(done.parts_)) {
    parts_.resize(share.threads);
    for (PackedLists& part : parts_) part.clear();
    blocks_.assign(share.blocks, {});
  }

  // Gives up the room of part `thread`.
  void drop_room(unsigned thread) { parts_[thread] = PackedLists(); }

  // The bytes of the parts and the table of `share`, before the parts grow.
  static std::size_t bytes_of(const LayerShare& share) {
    return share.threads * (sizeof(PackedLists) + PackedLists().bytes()) + share.blocks * sizeof(Block);
  }

  // The list of (T, p_position, h) where T is the t-set of rank `rank`.
  std::span<const CostCount> list(std::uint64_t rank, int t, std::size_t position, std::size_t h) const {
    const Block& block = blocks_[rank >> shift_];
    const std::uint64_t in_block = rank & ((std::uint64_t{1} << shift_) - 1);
    return (*block.lists)[block.first + payload_index(state_index(in_block, t, 0) + position, h)];
  }

  PackedLists& part(unsigned thread) { return parts_[thread]; }

  // Block `block` is built by `thread`, from its part's next list on.
  void begin_block(std::uint64_t block, unsigned thread) {
    blocks_[block] = {&parts_[thread], parts_[thread].size()};
  }

  // The table's bytes, and those of the table and the parts.
  std::size_t table_bytes() const { return blocks_.capacity() * sizeof(Block); }
  std::size_t bytes() const {
    std::size_t bytes = table_bytes();
    for (const PackedLists& part : parts_) bytes += sizeof(PackedLists) + part.bytes();
    return bytes;
  }

 private:
  struct Block {
    const PackedLists* lists = nullptr;
    std::size_t first = 0;
  };
  int shift_ = 0;                   // a block holds 2^shift_ sets
  std::vector<PackedLists> parts_;  // never resized once made, so that the blocks may point into it
  std::vector<Block> blocks_;
};

}  // namespace priced_routes
