#include "frontier_graph.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>

namespace priced_routes {

namespace {

__extension__ typedef unsigned __int128 StateKey;

constexpr int kFree = 0;
constexpr int kClosed = 1;
constexpr int kToStart = 2;
constexpr int kToTarget = 3;
constexpr int kToSlot = 4;  // kToSlot + j: the other end is in slot j

// The bits of one label in a plan `width` wide: the largest label is
// kToSlot + width - 1.
constexpr int label_bits(int width) {
  return static_cast<int>(std::bit_width(static_cast<unsigned>(width + kToSlot - 1)));
}

static_assert(kMaxFrontierWidth * label_bits(kMaxFrontierWidth) <= static_cast<int>(sizeof(StateKey) * CHAR_BIT),
              "the labels of the widest plan fit one key");

// Mixes all 128 bits into the low ones that pick the table slot.
std::uint64_t hash_key(StateKey key) {
  std::uint64_t h = static_cast<std::uint64_t>(key) ^ (static_cast<std::uint64_t>(key >> 64) * 0x9E3779B97F4A7C15u);
  h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDu;
  h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53u;
  return h ^ (h >> 33);
}

class StateBuilder {
 public:
  StateBuilder(const FrontierPlan& plan, std::size_t later_bytes_per_state, MemoryBudget& budget)
      : plan_(plan),
        later_bytes_per_state_(later_bytes_per_state),
        budget_(budget),
        bits_(label_bits(plan.width)) {}

  std::optional<FrontierGraph> build() {
    graph_.layer_begin.reserve(plan_.steps.size() + 2);
    graph_.layer_begin = {0, 1};
    current_.assign(1, StateKey{0});
    for (const FrontierStep& step : plan_.steps) {
      if (!advance(step)) return std::nullopt;
      graph_.layer_begin.push_back(graph_.layer_begin.back() + current_.size());
    }
    return std::move(graph_);
  }

 private:
  // All bits of a slot's label.
  StateKey field(int slot) const { return ((StateKey{1} << bits_) - 1) << (slot * bits_); }
  // The bits of a slot's label above the lowest: some is set exactly for a loose end.
  StateKey loose_bits(int slot) const { return ((StateKey{1} << bits_) - 2) << (slot * bits_); }

  int label(StateKey key, int slot) const { return static_cast<int>((key & field(slot)) >> (slot * bits_)); }
  StateKey with_label(StateKey key, int slot, int value) const {
    return (key & ~field(slot)) | (StateKey{static_cast<unsigned>(value)} << (slot * bits_));
  }

  std::size_t bytes_held() const {
    return graph_.bytes() + graph_.successors.capacity() * later_bytes_per_state_ +
           (current_.capacity() + next_.capacity()) * sizeof(StateKey) + table_.capacity() * sizeof(std::uint32_t);
  }
  bool make_room(auto& store, std::size_t more) {
    return reserve_within(store, more, budget_, [this] { return bytes_held(); });
  }

  // The next layer's index of `key` (of hash `hash`), added if new; kNoState
  // when the budget runs out or the layer is full (out_of_budget_ is then
  // set either way: the graph is given up).
  std::uint32_t find_or_add(StateKey key, std::uint64_t hash) {
    if (2 * (next_.size() + 1) > table_.size() && !grow_table()) return kNoState;
    const std::size_t mask = table_.size() - 1;
    std::size_t at = hash & mask;
    for (; table_[at] != 0; at = (at + 1) & mask) {
      if (next_[table_[at] - 1] == key) return table_[at] - 1;
    }
    if (next_.size() >= kMaxLayerStates || !make_room(next_, 1)) {
      out_of_budget_ = true;
      return kNoState;
    }
    next_.push_back(key);
    table_[at] = static_cast<std::uint32_t>(next_.size());
    return table_[at] - 1;
  }

  bool grow_table() {
    const std::size_t size = std::max<std::size_t>(1024, 2 * table_.size());
    if (!budget_.allows(bytes_held() + (size - table_.size()) * sizeof(std::uint32_t))) {
      out_of_budget_ = true;
      return false;
    }
    table_.assign(size, 0);
    for (std::size_t i = 0; i < next_.size(); ++i) {
      std::size_t at = hash_key(next_[i]) & (size - 1);
      while (table_[at] != 0) at = (at + 1) & (size - 1);
      table_[at] = static_cast<std::uint32_t>(i) + 1;
    }
    return true;
  }

  // A move before its look-up: the key to look up (verdict kLookUp, with its
  // hash), or already a verdict (kNoState, kCompletes).
  static constexpr std::uint32_t kLookUp = kCompletes - 1;
  struct Pending {
    std::uint32_t verdict = kNoState;
    StateKey key = 0;
    std::uint64_t hash = 0;
  };

  // `key` after the edge: the leaving nodes must have no loose end; then it
  // is looked up in the next layer. Its table slot is fetched early.
  Pending destination(StateKey key) const {
    if ((key & leaving_loose_) != 0) return {};
    Pending pending{kLookUp, key & ~leaving_fields_, hash_key(key & ~leaving_fields_)};
    if (!table_.empty()) __builtin_prefetch(&table_[pending.hash & (table_.size() - 1)]);
    return pending;
  }

  std::uint32_t resolve(const Pending& pending) {
    return pending.verdict == kLookUp ? find_or_add(pending.key, pending.hash) : pending.verdict;
  }

  // The move of taking the edge x-y, with x and y in slots a and b.
  Pending take(StateKey key, int a, int b) const {
    const int la = label(key, a);
    const int lb = label(key, b);
    if (la == kClosed || lb == kClosed || la == kToSlot + b) return {};  // a third edge, or a cycle
    // The far end of each fragment, as the label that points at it.
    const int end_a = la == kFree ? kToSlot + a : la;
    const int end_b = lb == kFree ? kToSlot + b : lb;
    if (end_a < kToSlot && end_b < kToSlot) {
      // Node 1's fragment meets node n's: a route, if no other fragment is open.
      return {(key & others_loose_) == 0 ? kCompletes : kNoState};
    }
    if (la != kFree) key = with_label(key, a, kClosed);
    if (lb != kFree) key = with_label(key, b, kClosed);
    if (end_a >= kToSlot) key = with_label(key, end_a - kToSlot, end_b);
    if (end_b >= kToSlot) key = with_label(key, end_b - kToSlot, end_a);
    return destination(key);
  }

  bool advance(const FrontierStep& step) {
    next_.clear();
    std::fill(table_.begin(), table_.end(), 0u);
    leaving_fields_ = 0;
    leaving_loose_ = 0;
    for (std::uint64_t rest = step.leaving; rest != 0; rest &= rest - 1) {
      leaving_fields_ |= field(std::countr_zero(rest));
      leaving_loose_ |= loose_bits(std::countr_zero(rest));
    }
    others_loose_ = 0;
    for (int j = 0; j < plan_.width; ++j) {
      if (j != step.slot_x && j != step.slot_y) others_loose_ |= loose_bits(j);
    }
    if (!make_room(graph_.successors, current_.size())) return false;
    // A batch of states at a time: first every move's key, fetching its
    // table slot, then the look-ups, which then mostly hit the cache.
    constexpr std::size_t kBatch = 16;
    std::array<std::array<Pending, 2>, kBatch> batch;
    for (std::size_t first = 0; first < current_.size(); first += kBatch) {
      const std::size_t size = std::min(kBatch, current_.size() - first);
      for (std::size_t i = 0; i < size; ++i) {
        StateKey key = current_[first + i];
        if (step.start_enters >= 0) key = with_label(key, step.start_enters, kToStart);
        if (step.target_enters >= 0) key = with_label(key, step.target_enters, kToTarget);
        batch[i] = {destination(key), take(key, step.slot_x, step.slot_y)};
      }
      for (std::size_t i = 0; i < size; ++i) {
        const Successors moves{resolve(batch[i][0]), resolve(batch[i][1])};
        if (out_of_budget_) return false;
        graph_.successors.push_back(moves);
      }
    }
    std::swap(current_, next_);
    return true;
  }

  const FrontierPlan& plan_;
  std::size_t later_bytes_per_state_;
  MemoryBudget& budget_;
  int bits_;  // bits per label
  bool out_of_budget_ = false;

  // For the current step:
  StateKey leaving_fields_ = 0;  // the labels of the slots whose nodes leave
  StateKey leaving_loose_ = 0;   // their bits that are set for a loose end
  StateKey others_loose_ = 0;    // the same for every slot but the edge's two

  FrontierGraph graph_;
  std::vector<StateKey> current_;      // the keys of the layer before the step
  std::vector<StateKey> next_;         // the keys of the layer after it, as found
  std::vector<std::uint32_t> table_;   // open addressing over next_: index + 1, 0 = empty
};

}  // namespace

std::optional<FrontierGraph> frontier_graph(const FrontierPlan& plan, std::size_t later_bytes_per_state,
                                            MemoryBudget& budget) {
  assert(plan.width <= kMaxFrontierWidth);
  return StateBuilder(plan, later_bytes_per_state, budget).build();
}

}  // namespace priced_routes
