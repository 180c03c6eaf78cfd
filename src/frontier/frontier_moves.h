// FrontierMoves: the frontier state of a set of partial routes as one
// compact key, and where skipping or taking the next edge of a plan
// (frontier_plan.h) sends it: the one statement of the rules that the
// frontier engine (through frontier_layers.h), the frontier counter and
// meeting in the middle follow. Whether the half-price edge is used is not
// part of a state: each method keeps that beside it.
//
// A state holds, per frontier slot, a label of b bits (b the least that
// holds the largest label, 3 + width/2):
//
//   label 0        free: the node has no edge yet (never node 1 or n)
//   label 1        closed: it takes no more edges (degree 2; node 1 or n with degree 1)
//   label 2        the loose end of the fragment from node 1 (node 1 itself while it has no edge)
//   label 3        the loose end of the fragment to node n (node n itself while it has no edge)
//   label 4 + f    one of the two loose ends of fragment f, another part of a route
//
// Fragments are numbered 0, 1, ... in the order of their first end from
// slot 0 up, and unused slots hold 0, so every state has exactly one key.
// Numbering fragments instead of naming the slot of the other end keeps a
// label within 4 bits up to width 24: a 64-bit key holds width 16, a
// 128-bit one width 25 (kMaxFrontierWidth). The key of all ones is
// never a state (checked by fits()); tables use it for an empty place.
//
// A partial route is dropped as soon as it gives a node a third edge,
// closes a cycle, gives node 1 or n a second edge, or lets a node leave the
// frontier with a loose end. It is complete when the fragment from node 1
// meets the fragment to node n while no other fragment is open.
//
// Time: skipping is a few word operations; taking is O(width) (finding the
// other end of a fragment, renumbering). Tested through its three users
// (tests/frontier/: the engine, the counter, meeting in the middle, and
// frontier_states_test.cpp, which has them find the same states).
#pragma once

#include <array>
#include <bit>
#include <climits>
#include <cstdint>

#include "model/frontier_plan.h"
#include "model/uint128.h"

namespace priced_routes {


// The widest plan any frontier method takes: 25 labels of 5 bits in a
// 128-bit key (checked below).
inline constexpr int kMaxFrontierWidth = 25;
// The same limit under the name the counter and meeting in the middle use.
inline constexpr int kMaxFrontierMovesWidth = kMaxFrontierWidth;

// What taking an edge does to a state.
enum class TakeVerdict { dropped, completes, moves };

template <class Key>
class FrontierMoves {
 public:
  static constexpr int kKeyBits = static_cast<int>(sizeof(Key) * CHAR_BIT);
  static constexpr Key kEmpty = ~Key{0};

  static constexpr int kFree = 0;
  static constexpr int kClosed = 1;
  static constexpr int kToStart = 2;
  static constexpr int kToTarget = 3;
  static constexpr int kFragment = 4;  // kFragment + f: an end of fragment f

  // The bits of a label in a plan `width` wide.
  static constexpr int label_bits(int width) {
    return static_cast<int>(std::bit_width(static_cast<unsigned>(kFragment - 1 + width / 2)));
  }
  // Whether every state of a plan `width` wide has a key of this type, and
  // no state the key kEmpty.
  static constexpr bool fits(int width) {
    const int bits = label_bits(width);
    return width * bits < kKeyBits || (width * bits == kKeyBits && kFragment - 1 + width / 2 < (1 << bits) - 1);
  }

  explicit FrontierMoves(int width) : width_(width), bits_(label_bits(width)) {}

  // Makes ready for `step`: the leaving slots and the edge's slots.
  void begin_step(const FrontierStep& step) {
    step_ = step;
    leaving_fields_ = 0;
    leaving_loose_ = 0;
    for (std::uint64_t rest = step.leaving; rest != 0; rest &= rest - 1) {
      leaving_fields_ |= field(std::countr_zero(rest));
      leaving_loose_ |= loose_bits(std::countr_zero(rest));
    }
    others_loose_ = 0;
    for (int j = 0; j < width_; ++j) {
      if (j != step.slot_x && j != step.slot_y) others_loose_ |= loose_bits(j);
    }
  }

  // `key` with node 1 and n placed where they enter at this step.
  Key entered(Key key) const {
    if (step_.start_enters >= 0) key = with_label(key, step_.start_enters, kToStart);
    if (step_.target_enters >= 0) key = with_label(key, step_.target_enters, kToTarget);
    return key;
  }

  // The state after skipping the edge, into `next`; false when a leaving
  // node keeps a loose end. `key` as entered().
  bool skip(Key key, Key& next) const { return leave(key, next); }

  // The state after taking the edge x-y; `next` is set for `moves`.
  TakeVerdict take(Key key, Key& next) const {
    const int a = step_.slot_x;
    const int b = step_.slot_y;
    const int la = label(key, a);
    const int lb = label(key, b);
    if (la == kClosed || lb == kClosed || (la >= kFragment && la == lb)) return TakeVerdict::dropped;
    if ((la == kToStart && lb == kToTarget) || (la == kToTarget && lb == kToStart)) {
      return (key & others_loose_) == 0 ? TakeVerdict::completes : TakeVerdict::dropped;
    }
    if (la != kFree && la == lb) return TakeVerdict::dropped;  // two ends of node 1's fragment: never a state
    // The ends of the joined fragment that stay loose, or -1.
    const int end_a = la == kFree ? a : la >= kFragment ? other_end(key, a, la) : -1;
    const int end_b = lb == kFree ? b : lb >= kFragment ? other_end(key, b, lb) : -1;
    key = with_label(key, a, la == kFree ? kFree : kClosed);
    key = with_label(key, b, lb == kFree ? kFree : kClosed);
    const int kind = la == kToStart || la == kToTarget ? la : lb == kToStart || lb == kToTarget ? lb : kFragment;
    if (kind != kFragment) {
      key = with_label(key, end_a >= 0 ? end_a : end_b, kind);
    } else {
      // The number of a fragment joined, or for two free nodes one above
      // every fragment's (there are fewer than width/2 then).
      const int joined = la >= kFragment ? la : lb >= kFragment ? lb : (1 << bits_) - 1;
      key = with_label(with_label(key, end_a, joined), end_b, joined);
    }
    // A fragment may have gone (joined to another, or to node 1's or n's)
    // or come; a free node joined to node 1's or n's fragment leaves the
    // fragments as they were.
    if (kind == kFragment || la >= kFragment || lb >= kFragment) key = renumbered(key);
    return leave(key, next) ? TakeVerdict::moves : TakeVerdict::dropped;
  }

  int label(Key key, int slot) const { return static_cast<int>((key >> (slot * bits_)) & label_mask()); }

 private:
  Key label_mask() const { return (Key{1} << bits_) - 1; }
  Key field(int slot) const { return label_mask() << (slot * bits_); }
  // The bits of a slot's label above the lowest: some is set exactly for a loose end.
  Key loose_bits(int slot) const { return (label_mask() - 1) << (slot * bits_); }
  Key with_label(Key key, int slot, int value) const {
    return (key & ~field(slot)) | (static_cast<Key>(static_cast<unsigned>(value)) << (slot * bits_));
  }

  bool leave(Key key, Key& next) const {
    if ((key & leaving_loose_) != 0) return false;
    next = key & ~leaving_fields_;
    return true;
  }

  // The slot other than `slot` whose label is `value`.
  int other_end(Key key, int slot, int value) const {
    for (int j = 0; j < width_; ++j) {
      if (j != slot && label(key, j) == value) return j;
    }
    return -1;  // not reached for a state: every fragment has two ends
  }

  // `key` with its fragments numbered in the order of their first end.
  Key renumbered(Key key) const {
    std::array<std::uint8_t, 32> number{};  // old label -> new label, 0 while unseen
    int next = kFragment;
    for (int j = 0; j < width_; ++j) {
      const int old = label(key, j);
      if (old < kFragment) continue;
      std::uint8_t& renamed = number[static_cast<std::size_t>(old)];
      if (renamed == 0) renamed = static_cast<std::uint8_t>(next++);
      key = with_label(key, j, renamed);
    }
    return key;
  }

  int width_;
  int bits_;
  FrontierStep step_{};
  Key leaving_fields_ = 0;  // the labels of the slots whose nodes leave
  Key leaving_loose_ = 0;   // their bits that are set for a loose end
  Key others_loose_ = 0;    // the same for every slot but the edge's two
};

static_assert(FrontierMoves<std::uint64_t>::fits(16) && !FrontierMoves<std::uint64_t>::fits(17),
              "a 64-bit key holds a plan 16 wide");
static_assert(FrontierMoves<Uint128>::fits(kMaxFrontierWidth), "a 128-bit key holds the widest plan");

}  // namespace priced_routes
