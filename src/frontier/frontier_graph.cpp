#include "frontier/frontier_graph.h"
#include "model/uint128.h"
#include "kit/hashing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <climits>

namespace priced_routes {

namespace {

using StateKey = Uint128;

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

// The keys of one layer as they are found, with a hash table over them.
class KeyTable {
 public:
  std::vector<StateKey>& keys() { return keys_; }
  std::size_t bytes() const { return keys_.capacity() * sizeof(StateKey) + table_.capacity() * sizeof(std::uint32_t); }

  // No keys; the capacity stays.
  void clear() {
    keys_.clear();
    std::fill(table_.begin(), table_.end(), 0u);
  }

  // Fetches the table slot of `hash` into the cache ahead of its look-up.
  void prefetch(std::uint64_t hash) const {
    if (!table_.empty()) __builtin_prefetch(&table_[hash & (table_.size() - 1)]);
  }

  // The index of `key` (of hash `hash`), added if new; none when `room`
  // (a reserve_within for one of the stores, `room(store, more)`) refuses
  // a growth, or the layer is full.
  template <class Room>
  std::optional<std::uint32_t> find_or_add(StateKey key, std::uint64_t hash, const Room& room) {
    if (2 * (keys_.size() + 1) > table_.size() && !grow(room)) return std::nullopt;
    const std::size_t mask = table_.size() - 1;
    std::size_t at = hash & mask;
    for (; table_[at] != 0; at = (at + 1) & mask) {
      if (keys_[table_[at] - 1] == key) return table_[at] - 1;
    }
    if (keys_.size() >= kMaxLayerStates || !room(keys_, 1)) return std::nullopt;
    keys_.push_back(key);
    table_[at] = static_cast<std::uint32_t>(keys_.size());
    return table_[at] - 1;
  }

 private:
  template <class Room>
  bool grow(const Room& room) {
    const std::size_t size = std::max<std::size_t>(1024, 2 * table_.size());
    if (!room(table_, size - table_.size())) return false;
    table_.assign(size, 0);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      std::size_t at = hash_key(keys_[i]) & (size - 1);
      while (table_[at] != 0) at = (at + 1) & (size - 1);
      table_[at] = static_cast<std::uint32_t>(i) + 1;
    }
    return true;
  }

  std::vector<StateKey> keys_;
  std::vector<std::uint32_t> table_;  // open addressing over keys_: index + 1, 0 = empty
};

// A key handed by the thread that found it to the thread owning its part,
// with the move it is the destination of: state * 2 + (0 skip, 1 take), the
// state numbered within its layer.
struct HandedKey {
  std::uint64_t low;
  std::uint64_t high;
  std::uint32_t move;

  StateKey key() const { return (StateKey{high} << 64) | low; }
};

// The field of `moves` that move `which` (0 skip, 1 take) fills.
std::uint32_t& move_field(Successors& moves, std::uint32_t which) { return which == 0 ? moves.skip : moves.take; }

// What one thread holds while a layer is shared: the keys it found, per part.
struct Worker {
  std::vector<std::vector<HandedKey>> handed;

  std::size_t bytes() const {
    std::size_t total = handed.capacity() * sizeof(std::vector<HandedKey>);
    for (const std::vector<HandedKey>& keys : handed) total += keys.capacity() * sizeof(HandedKey);
    return total;
  }
};

class StateBuilder {
 public:
  StateBuilder(const FrontierPlan& plan, std::size_t later_bytes_per_state, MemoryBudget& budget,
               const LayerThreads& threads, const Deadline* deadline)
      : plan_(plan),
        later_bytes_per_state_(later_bytes_per_state),
        budget_(budget),
        threads_(threads),
        deadline_(deadline),
        bits_(label_bits(plan.width)) {}

  std::optional<FrontierGraph> build() {
    if (!build_layers(std::numeric_limits<std::size_t>::max())) return std::nullopt;
    return std::move(graph_);
  }

 public:
  // The sizes of the layers built while they hold at most `most_states`.
  std::vector<std::size_t> layer_sizes(std::size_t most_states) {
    build_layers(most_states);
    std::vector<std::size_t> sizes;
    for (std::size_t layer = 0; layer + 1 < graph_.layer_begin.size(); ++layer) sizes.push_back(graph_.layer_size(layer));
    return sizes;
  }

 private:
  // Layer after layer while they hold at most `most_states` states; false
  // when stopped short (by the budget, the deadline or the states).
  bool build_layers(std::size_t most_states) {
    graph_.layer_begin.reserve(plan_.steps.size() + 2);
    graph_.layer_begin = {0, 1};
    current_.assign(1, StateKey{0});
    for (const FrontierStep& step : plan_.steps) {
      if (!advance(step) || passed(deadline_)) return false;
      if (graph_.layer_begin.back() + current_.size() > most_states) return false;
      graph_.layer_begin.push_back(graph_.layer_begin.back() + current_.size());
    }
    return true;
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

  std::size_t workers_bytes() const {
    std::size_t total = workers_.capacity() * sizeof(Worker) + parts_.capacity() * sizeof(KeyTable);
    for (const Worker& worker : workers_) total += worker.bytes();
    for (const KeyTable& part : parts_) total += part.bytes();
    return total;
  }
  std::size_t bytes_held() const {
    return graph_.bytes() + graph_.successors.capacity() * later_bytes_per_state_ +
           current_.capacity() * sizeof(StateKey) + next_.bytes() + workers_bytes();
  }
  bool make_room(auto& store, std::size_t more) {
    return reserve_within(store, more, budget_, [this] { return bytes_held(); });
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
  // is looked up in the next layer.
  Pending destination(StateKey key) const {
    if ((key & leaving_loose_) != 0) return {};
    return {kLookUp, key & ~leaving_fields_, hash_key(key & ~leaving_fields_)};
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

  // The two moves of state `key` at `step`: skip, take.
  std::array<Pending, 2> moves(StateKey key, const FrontierStep& step) const {
    if (step.start_enters >= 0) key = with_label(key, step.start_enters, kToStart);
    if (step.target_enters >= 0) key = with_label(key, step.target_enters, kToTarget);
    return {destination(key), take(key, step.slot_x, step.slot_y)};
  }

  bool advance(const FrontierStep& step) {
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
    next_.clear();
    if (!make_room(graph_.successors, current_.size())) return false;
    const unsigned parts = threads_.parts(current_.size());
    if (parts > 1 ? !advance_shared(step, parts) : !advance_alone(step)) return false;
    std::swap(current_, next_.keys());
    return true;
  }

  // One step on the calling thread. A batch of states at a time: first
  // every move's key, fetching its table slot, then the look-ups, which
  // then mostly hit the cache.
  bool advance_alone(const FrontierStep& step) {
    const auto room = [this](auto& store, std::size_t more) { return make_room(store, more); };
    const auto resolve = [&](const Pending& pending) -> std::optional<std::uint32_t> {
      if (pending.verdict != kLookUp) return pending.verdict;
      return next_.find_or_add(pending.key, pending.hash, room);
    };
    constexpr std::size_t kBatch = 16;
    std::array<std::array<Pending, 2>, kBatch> batch;
    for (std::size_t first = 0; first < current_.size(); first += kBatch) {
      const std::size_t size = std::min(kBatch, current_.size() - first);
      for (std::size_t i = 0; i < size; ++i) {
        batch[i] = moves(current_[first + i], step);
        for (const Pending& pending : batch[i]) {
          if (pending.verdict == kLookUp) next_.prefetch(pending.hash);
        }
      }
      for (std::size_t i = 0; i < size; ++i) {
        const std::optional<std::uint32_t> skip = resolve(batch[i][0]);
        const std::optional<std::uint32_t> taken = resolve(batch[i][1]);
        if (!skip || !taken) return false;
        graph_.successors.push_back({*skip, *taken});
      }
    }
    return true;
  }

  // The part of the next layer that a key of hash `hash` belongs to: its
  // high bits, as its low ones pick its table slot.
  static unsigned part_of(std::uint64_t hash, unsigned parts) {
    return static_cast<unsigned>(((hash >> 32) * parts) >> 32);
  }

  // One step on `threads` threads: runs of states, each taken by the next
  // thread free, have their moves worked out; then the parts of the keys
  // are looked up, each by one thread in its own table; then the parts are
  // laid end to end and the moves into them renumbered.
  bool advance_shared(const FrontierStep& step, unsigned threads) {
    const unsigned parts = threads * kPartsPerThread;
    const auto alone = [this](auto& store, std::size_t more) { return make_room(store, more); };
    if (!grow_to(workers_, threads, alone) || !grow_to(parts_, parts, alone)) return false;
    for (Worker& worker : workers_) {
      if (!grow_to(worker.handed, parts, alone)) return false;
      for (std::vector<HandedKey>& keys : worker.handed) keys.clear();
    }
    for (KeyTable& part : parts_) part.clear();
    const std::size_t states = current_.size();
    const std::size_t first = graph_.successors.size();
    graph_.successors.resize(first + states);
    Successors* successors = graph_.successors.data() + first;

    // Slots of the shared budget: the workers, then the parts.
    std::vector<std::size_t> held;
    for (const Worker& worker : workers_) held.push_back(worker.bytes());
    for (const KeyTable& part : parts_) held.push_back(part.bytes());
    SlotBudget shared(budget_, bytes_held() - workers_bytes(), std::move(held));
    std::atomic<bool> refused{false};
    const auto room_of = [&shared](unsigned slot, const auto& bytes) {
      return [&shared, slot, bytes](auto& store, std::size_t more) { return shared.reserve(slot, store, more, bytes); };
    };

    ThreadTeam& team = *threads_.team;
    team.share(threads, (states + kSharedRun - 1) / kSharedRun, [&](unsigned thread, std::size_t run) {
      Worker& worker = workers_[thread];
      const auto room = room_of(thread, [&worker] { return worker.bytes(); });
      for (std::size_t state = run * kSharedRun; state < std::min(states, (run + 1) * kSharedRun); ++state) {
        const std::array<Pending, 2> found = moves(current_[state], step);
        for (std::uint32_t which = 0; which < 2; ++which) {
          const Pending& pending = found[which];
          if (pending.verdict != kLookUp) {
            move_field(successors[state], which) = pending.verdict;
            continue;
          }
          std::vector<HandedKey>& keys = worker.handed[part_of(pending.hash, parts)];
          if (!room(keys, 1)) {
            refused = true;
            return;
          }
          keys.push_back({static_cast<std::uint64_t>(pending.key), static_cast<std::uint64_t>(pending.key >> 64),
                          static_cast<std::uint32_t>(state * 2 + which)});
        }
      }
    });
    if (refused) return false;

    team.share(threads, parts, [&](unsigned, std::size_t part) {
      KeyTable& table = parts_[part];
      const auto room = room_of(threads + static_cast<unsigned>(part), [&table] { return table.bytes(); });
      constexpr std::size_t kBatch = 16;
      std::array<std::uint64_t, kBatch> hashes;
      for (const Worker& worker : workers_) {
        const std::vector<HandedKey>& keys = worker.handed[part];
        for (std::size_t begin = 0; begin < keys.size(); begin += kBatch) {
          const std::size_t size = std::min(kBatch, keys.size() - begin);
          for (std::size_t i = 0; i < size; ++i) {
            hashes[i] = hash_key(keys[begin + i].key());
            table.prefetch(hashes[i]);
          }
          for (std::size_t i = 0; i < size; ++i) {
            const HandedKey& handed = keys[begin + i];
            const std::optional<std::uint32_t> index = table.find_or_add(handed.key(), hashes[i], room);
            if (!index) {
              refused = true;
              return;
            }
            move_field(successors[handed.move / 2], handed.move % 2) = *index;
          }
        }
      }
    });
    if (refused) return false;

    std::vector<std::size_t> offsets(parts + 1, 0);
    for (unsigned part = 0; part < parts; ++part) offsets[part + 1] = offsets[part] + parts_[part].keys().size();
    std::vector<StateKey>& next = next_.keys();
    if (offsets[parts] > kMaxLayerStates || !make_room(next, offsets[parts])) return false;
    next.resize(offsets[parts]);
    team.share(threads, parts, [&](unsigned, std::size_t part) {
      const std::vector<StateKey>& keys = parts_[part].keys();
      std::copy(keys.begin(), keys.end(), next.begin() + static_cast<std::ptrdiff_t>(offsets[part]));
      const auto offset = static_cast<std::uint32_t>(offsets[part]);
      if (offset == 0) return;
      for (const Worker& worker : workers_) {
        for (const HandedKey& handed : worker.handed[part]) {
          move_field(successors[handed.move / 2], handed.move % 2) += offset;
        }
      }
    });
    return true;
  }

  const FrontierPlan& plan_;
  std::size_t later_bytes_per_state_;
  MemoryBudget& budget_;
  LayerThreads threads_;
  const Deadline* deadline_;
  int bits_;  // bits per label

  // For the current step:
  StateKey leaving_fields_ = 0;  // the labels of the slots whose nodes leave
  StateKey leaving_loose_ = 0;   // their bits that are set for a loose end
  StateKey others_loose_ = 0;    // the same for every slot but the edge's two

  FrontierGraph graph_;
  std::vector<StateKey> current_;  // the keys of the layer before the step
  KeyTable next_;                  // the keys of the layer after it, as found
  std::vector<Worker> workers_;    // per thread, while layers are shared
  std::vector<KeyTable> parts_;    // the parts of the next layer, while layers are shared
};

}  // namespace

std::optional<FrontierGraph> frontier_graph(const FrontierPlan& plan, std::size_t later_bytes_per_state,
                                            MemoryBudget& budget, const LayerThreads& threads,
                                            const Deadline* deadline) {
  assert(plan.width <= kMaxFrontierWidth);
  return StateBuilder(plan, later_bytes_per_state, budget, threads, deadline).build();
}

std::vector<std::size_t> frontier_layer_sizes(const FrontierPlan& plan, std::size_t most_states) {
  assert(plan.width <= kMaxFrontierWidth);
  // Room for the sample's keys, tables and moves, and no more.
  MemoryBudget budget(most_states * 128 + (std::size_t{1} << 20));
  return StateBuilder(plan, 0, budget, {}, nullptr).layer_sizes(most_states);
}

}  // namespace priced_routes
