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
// Time: entering and skipping are a few word operations. Taking works on
// all the slots' fields at once (SWAR): a fragment's other end is found by
// comparing every field with its number in a few word operations, and
// renumbering takes a few per fragment, not per slot. Tested against the
// rules stated slot by slot and through its three users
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

  explicit FrontierMoves(int width) : width_(width), bits_(label_bits(width)) {
    for (int j = 0; j < width; ++j) lows_ |= Key{1} << (j * bits_);
    tops_ = lows_ << (bits_ - 1);
    below_tops_ = lows_ * ((label_mask() >> 1));
    fragment_bits_ = lows_ * (label_mask() & ~Key{kToTarget});
  }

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
    entering_fields_ = 0;
    entering_labels_ = 0;
    if (step.start_enters >= 0) {
      entering_fields_ |= field(step.start_enters);
      entering_labels_ |= low_bit(step.start_enters) * Key{kToStart};
    }
    if (step.target_enters >= 0) {
      entering_fields_ |= field(step.target_enters);
      entering_labels_ |= low_bit(step.target_enters) * Key{kToTarget};
    }
    low_x_ = low_bit(step.slot_x);
    low_y_ = low_bit(step.slot_y);
  }

  // `key` with node 1 and n placed where they enter at this step.
  Key entered(Key key) const { return (key & ~entering_fields_) | entering_labels_; }

  // The state after skipping the edge, into `next`; false when a leaving
  // node keeps a loose end. `key` as entered().
  bool skip(Key key, Key& next) const { return leave(key, next); }

  // The state after taking the edge x-y; `next` is set for `moves`.
  //
  // The slots are handled as fields of the key all at once (SWAR): a
  // fragment's other end is the field, besides the edge's own, that
  // equals its number; every changed field is cleared and written in one
  // mask each.
  TakeVerdict take(Key key, Key& next) const {
    const int la = label(key, step_.slot_x);
    const int lb = label(key, step_.slot_y);
    if (la == kClosed || lb == kClosed || (la >= kFragment && la == lb)) return TakeVerdict::dropped;
    if ((la == kToStart && lb == kToTarget) || (la == kToTarget && lb == kToStart)) {
      return (key & others_loose_) == 0 ? TakeVerdict::completes : TakeVerdict::dropped;
    }
    if (la != kFree && la == lb) return TakeVerdict::dropped;  // two ends of node 1's fragment: never a state
    // The ends of the joined fragment that stay loose (as the lowest bit of
    // their fields, none for node 1's or n's, which close), and the slots
    // of the edge that close.
    const Key ends = loose_end(key, la, low_x_) | loose_end(key, lb, low_y_);
    const Key closing = (la == kFree ? Key{0} : low_x_) | (lb == kFree ? Key{0} : low_y_);
    const int kind = la == kToStart || la == kToTarget ? la : lb == kToStart || lb == kToTarget ? lb : kFragment;
    // The number of a fragment joined, or for two free nodes one above
    // every fragment's (there are fewer than width/2 then).
    const int joined = kind != kFragment ? kind
                       : la >= kFragment ? la
                       : lb >= kFragment ? lb
                                         : static_cast<int>(label_mask());
    key = (key & ~fields_of(ends | closing)) | closing * Key{kClosed} | ends * static_cast<unsigned>(joined);
    // A fragment may have gone (joined to another, or to node 1's or n's)
    // or come; a free node joined to node 1's or n's fragment leaves the
    // fragments as they were.
    if (kind == kFragment || la >= kFragment || lb >= kFragment) key = renumbered(key);
    return leave(key, next) ? TakeVerdict::moves : TakeVerdict::dropped;
  }

  int label(Key key, int slot) const { return static_cast<int>((key >> (slot * bits_)) & label_mask()); }

 private:
  Key label_mask() const { return (Key{1} << bits_) - 1; }
  Key low_bit(int slot) const { return Key{1} << (slot * bits_); }
  Key field(int slot) const { return label_mask() << (slot * bits_); }
  // The bits of a slot's label above the lowest: some is set exactly for a loose end.
  Key loose_bits(int slot) const { return (label_mask() - 1) << (slot * bits_); }

  // The whole fields of the slots whose lowest bits are `lows`. (At the top
  // of the key the shift drops the bit, and the subtraction borrows it
  // back modulo the key's size.)
  Key fields_of(Key lows) const { return (lows << bits_) - lows; }
  // The lowest bits of the fields of `key` (slots below the width) that
  // are zero: the top bit of a field is set by adding all ones below it
  // exactly when a bit below is set, and then or-ed with its own.
  Key zero_fields(Key key) const {
    const Key nonzero = (((key & below_tops_) + below_tops_) | key) & tops_;
    return (nonzero ^ tops_) >> (bits_ - 1);
  }
  Key nonzero_fields(Key key) const { return ((((key & below_tops_) + below_tops_) | key) & tops_) >> (bits_ - 1); }
  // The lowest bits of the fields that hold `value`.
  Key fields_holding(Key key, Key value) const { return zero_fields(key ^ lows_ * value); }

  // The end that stays loose of the fragment whose end at the slot of
  // lowest bit `low` has label `value`: the slot itself if free, the
  // fragment's other end, or none for node 1's or n's fragment.
  Key loose_end(Key key, int value, Key low) const {
    if (value == kFree) return low;
    if (value < kFragment) return 0;
    return fields_holding(key, static_cast<Key>(static_cast<unsigned>(value))) & ~low;
  }

  bool leave(Key key, Key& next) const {
    if ((key & leaving_loose_) != 0) return false;
    next = key & ~leaving_fields_;
    return true;
  }

  static int lowest_bit(Key bits) {
    if constexpr (sizeof(Key) == sizeof(std::uint64_t)) {
      return std::countr_zero(static_cast<std::uint64_t>(bits));
    } else {
      const auto low = static_cast<std::uint64_t>(bits);
      return low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(static_cast<std::uint64_t>(bits >> 64));
    }
  }

  // `key` with its fragments numbered in the order of their first end: the
  // lowest fragment end not yet renumbered names the next fragment, whose
  // fields (both ends) get its new number at once.
  Key renumbered(Key key) const {
    Key rest = nonzero_fields(key & fragment_bits_);
    Key result = key & ~fields_of(rest);
    for (unsigned number = kFragment; rest != 0; ++number) {
      const Key same = fields_holding(key, (key >> lowest_bit(rest)) & label_mask()) & rest;
      result |= same * number;
      rest &= ~same;
    }
    return result;
  }

  int width_;
  int bits_;
  Key lows_ = 0;           // the lowest bit of every slot's field
  Key tops_ = 0;           // the highest bit of every slot's field
  Key below_tops_ = 0;     // the bits of every field but its highest
  Key fragment_bits_ = 0;  // the bits of every field that only a fragment's label sets
  FrontierStep step_{};
  Key leaving_fields_ = 0;   // the labels of the slots whose nodes leave
  Key leaving_loose_ = 0;    // their bits that are set for a loose end
  Key others_loose_ = 0;     // the same for every slot but the edge's two
  Key entering_fields_ = 0;  // the labels of node 1's and n's slots if they enter now
  Key entering_labels_ = 0;  // their labels then
  Key low_x_ = 0;            // the lowest bits of the edge's two slots
  Key low_y_ = 0;
};

static_assert(FrontierMoves<std::uint64_t>::fits(16) && !FrontierMoves<std::uint64_t>::fits(17),
              "a 64-bit key holds a plan 16 wide");
static_assert(FrontierMoves<Uint128>::fits(kMaxFrontierWidth), "a 128-bit key holds the widest plan");

}  // namespace priced_routes
