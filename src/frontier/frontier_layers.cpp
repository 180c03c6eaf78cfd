#include "frontier/frontier_layers.h"

#include <array>
#include <atomic>
#include <cassert>

#include "kit/hashing.h"
#include "model/uint128.h"

namespace priced_routes {

namespace {

// The keys of one layer as they are found, with a hash table over them.
template <class Key>
class KeyTable {
 public:
  std::vector<Key>& keys() { return keys_; }
  std::size_t bytes() const { return keys_.capacity() * sizeof(Key) + table_.capacity() * sizeof(std::uint32_t); }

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
  std::optional<std::uint32_t> find_or_add(Key key, std::uint64_t hash, const Room& room) {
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

  std::vector<Key> keys_;
  std::vector<std::uint32_t> table_;  // open addressing over keys_: index + 1, 0 = empty
};

// A key handed by the thread that found it to the thread owning its part,
// with the move it is the destination of: state * 2 + (0 skip, 1 take), the
// state numbered within its layer. The key in 64-bit words, so that a
// 128-bit one takes 24 bytes, not the 32 of its alignment.
template <class Key>
struct HandedKey {
  static constexpr std::size_t kWords = sizeof(Key) / sizeof(std::uint64_t);
  std::array<std::uint64_t, kWords> words;
  std::uint32_t move;

  HandedKey(Key key, std::uint32_t move_of) : move(move_of) {
    if constexpr (kWords == 1) {
      words = {static_cast<std::uint64_t>(key)};
    } else {
      words = {static_cast<std::uint64_t>(key), static_cast<std::uint64_t>(key >> 64)};
    }
  }
  Key key() const {
    if constexpr (kWords == 1) {
      return words[0];
    } else {
      return (Key{words[1]} << 64) | words[0];
    }
  }
};

// The field of `moves` that move `which` (0 skip, 1 take) fills.
std::uint32_t& move_field(Successors& moves, std::uint32_t which) { return which == 0 ? moves.skip : moves.take; }

// What one thread holds while a layer is shared: the keys it found, per
// part, within its own grant of the budget.
template <class Key>
struct Worker {
  explicit Worker(SharedBudget& budget) : grant(budget) {}

  std::vector<std::vector<HandedKey<Key>>> handed;
  Grant grant;

  std::size_t bytes() const {
    std::size_t total = handed.capacity() * sizeof(std::vector<HandedKey<Key>>);
    for (const std::vector<HandedKey<Key>>& keys : handed) total += keys.capacity() * sizeof(HandedKey<Key>);
    return total;
  }
  auto room() {
    return [this](auto& store, std::size_t more) { return reserve_within(store, more, grant, [this] { return bytes(); }); };
  }
};

// A part of the next layer while it is shared, looked up by one thread at a time.
template <class Key>
struct Part {
  explicit Part(SharedBudget& budget) : grant(budget) {}

  KeyTable<Key> table;
  Grant grant;

  auto room() {
    return [this](auto& store, std::size_t more) {
      return reserve_within(store, more, grant, [this] { return table.bytes(); });
    };
  }
};

template <class Key>
class LayerBuilder {
 public:
  LayerBuilder(const FrontierPlan& plan, SharedBudget& budget, const FrontierLayersOptions& options)
      : plan_(plan), budget_(budget), options_(options), moves_(plan.width), grant_(budget) {}
  LayerBuilder(const LayerBuilder&) = delete;
  LayerBuilder& operator=(const LayerBuilder&) = delete;
  // Gives back every grant but that of the layers taken.
  ~LayerBuilder() {
    for (Worker<Key>& worker : workers_) worker.grant.cover(0);
    for (Part<Key>& part : parts_) part.grant.cover(0);
    grant_.cover(kept_bytes_);
  }

  // Layer after layer while they hold at most `most_states` states; false
  // when stopped short (by the budget, the deadline or the states).
  bool build(std::size_t most_states) {
    layers_.layer_begin.reserve(plan_.steps.size() + 2);
    layers_.layer_begin = {0, 1};
    current_.assign(1, Key{0});
    for (const FrontierStep& step : plan_.steps) {
      if (!advance(step) || passed(options_.deadline)) return false;
      if (layers_.layer_begin.back() + current_.size() > most_states) return false;
      layers_.layer_begin.push_back(layers_.layer_begin.back() + current_.size());
    }
    return true;
  }

  // The layers built, whose bytes (and the later ones) stay granted.
  FrontierLayers take() {
    kept_bytes_ = layers_.bytes() + layers_.successors.capacity() * options_.later_bytes_per_state;
    return std::move(layers_);
  }

  // The sizes of the layers built.
  std::vector<std::size_t> sizes() const {
    std::vector<std::size_t> sizes;
    for (std::size_t layer = 0; layer + 1 < layers_.layer_begin.size(); ++layer) sizes.push_back(layers_.layer_size(layer));
    return sizes;
  }

 private:
  // The bytes of the caller's stores (every store but the workers' and the parts' own).
  std::size_t bytes_held() const {
    return layers_.bytes() + layers_.successors.capacity() * options_.later_bytes_per_state +
           current_.capacity() * sizeof(Key) + next_.bytes() + workers_.capacity() * sizeof(Worker<Key>) +
           parts_.capacity() * sizeof(Part<Key>);
  }
  bool make_room(auto& store, std::size_t more) {
    return reserve_within(store, more, grant_, [this] { return bytes_held(); });
  }
  // `store` (of workers or parts, each with its own grant) grown to `size`.
  template <class Store>
  bool add_holders(Store& store, std::size_t size) {
    while (store.size() < size) {
      if (!make_room(store, 1)) return false;
      store.emplace_back(budget_);
    }
    return true;
  }

  // A move before its look-up: the key to look up (verdict kLookUp, with its
  // hash), or already a verdict (kNoState, kCompletes).
  static constexpr std::uint32_t kLookUp = kCompletes - 1;
  struct Pending {
    std::uint32_t verdict = kNoState;
    Key key = 0;
    std::uint64_t hash = 0;
  };
  static Pending look_up(Key key) { return {kLookUp, key, hash_key(key)}; }

  // The two moves of state `key` at this step: skip, take.
  std::array<Pending, 2> moves(Key key) const {
    key = moves_.entered(key);
    std::array<Pending, 2> found;
    Key next{};
    if (moves_.skip(key, next)) found[0] = look_up(next);
    switch (moves_.take(key, next)) {
      case TakeVerdict::dropped:
        break;
      case TakeVerdict::completes:
        found[1].verdict = kCompletes;
        break;
      case TakeVerdict::moves:
        found[1] = look_up(next);
        break;
    }
    return found;
  }

  bool advance(const FrontierStep& step) {
    moves_.begin_step(step);
    next_.clear();
    if (!make_room(layers_.successors, current_.size())) return false;
    const unsigned parts = options_.threads.parts(current_.size());
    if (parts > 1 ? !advance_shared(parts) : !advance_alone()) return false;
    std::swap(current_, next_.keys());
    return true;
  }

  // One step on the calling thread. A batch of states at a time: first
  // every move's key, fetching its table slot, then the look-ups, which
  // then mostly hit the cache.
  bool advance_alone() {
    const auto room = [this](auto& store, std::size_t more) { return this->make_room(store, more); };
    const auto resolve = [&](const Pending& pending) -> std::optional<std::uint32_t> {
      if (pending.verdict != kLookUp) return pending.verdict;
      return next_.find_or_add(pending.key, pending.hash, room);
    };
    constexpr std::size_t kBatch = 16;
    std::array<std::array<Pending, 2>, kBatch> batch;
    for (std::size_t first = 0; first < current_.size(); first += kBatch) {
      const std::size_t size = std::min(kBatch, current_.size() - first);
      for (std::size_t i = 0; i < size; ++i) {
        batch[i] = moves(current_[first + i]);
        for (const Pending& pending : batch[i]) {
          if (pending.verdict == kLookUp) next_.prefetch(pending.hash);
        }
      }
      for (std::size_t i = 0; i < size; ++i) {
        const std::optional<std::uint32_t> skip = resolve(batch[i][0]);
        const std::optional<std::uint32_t> taken = resolve(batch[i][1]);
        if (!skip || !taken) return false;
        layers_.successors.push_back({*skip, *taken});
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
  // laid end to end and the moves into them renumbered. Each thread and
  // each part grows within its own grant of the budget.
  bool advance_shared(unsigned threads) {
    const unsigned parts = threads * kPartsPerThread;
    if (!add_holders(workers_, threads) || !add_holders(parts_, parts)) return false;
    for (Worker<Key>& worker : workers_) {
      if (!grow_to(worker.handed, parts, worker.room())) return false;
      for (std::vector<HandedKey<Key>>& keys : worker.handed) keys.clear();
    }
    for (Part<Key>& part : parts_) part.table.clear();
    const std::size_t states = current_.size();
    const std::size_t first = layers_.successors.size();
    layers_.successors.resize(first + states);
    Successors* successors = layers_.successors.data() + first;
    std::atomic<bool> refused{false};

    ThreadTeam& team = *options_.threads.team;
    team.share(threads, (states + kSharedRun - 1) / kSharedRun, [&](unsigned thread, std::size_t run) {
      Worker<Key>& worker = workers_[thread];
      const auto room = worker.room();
      for (std::size_t state = run * kSharedRun; state < std::min(states, (run + 1) * kSharedRun); ++state) {
        const std::array<Pending, 2> found = moves(current_[state]);
        for (std::uint32_t which = 0; which < 2; ++which) {
          const Pending& pending = found[which];
          if (pending.verdict != kLookUp) {
            move_field(successors[state], which) = pending.verdict;
            continue;
          }
          std::vector<HandedKey<Key>>& keys = worker.handed[part_of(pending.hash, parts)];
          if (!room(keys, 1)) {
            refused = true;
            return;
          }
          keys.emplace_back(pending.key, static_cast<std::uint32_t>(state * 2 + which));
        }
      }
    });
    if (refused) return false;

    team.share(threads, parts, [&](unsigned, std::size_t index) {
      Part<Key>& part = parts_[index];
      const auto room = part.room();
      constexpr std::size_t kBatch = 16;
      std::array<std::uint64_t, kBatch> hashes;
      for (const Worker<Key>& worker : workers_) {
        const std::vector<HandedKey<Key>>& keys = worker.handed[index];
        for (std::size_t begin = 0; begin < keys.size(); begin += kBatch) {
          const std::size_t size = std::min(kBatch, keys.size() - begin);
          for (std::size_t i = 0; i < size; ++i) {
            hashes[i] = hash_key(keys[begin + i].key());
            part.table.prefetch(hashes[i]);
          }
          for (std::size_t i = 0; i < size; ++i) {
            const HandedKey<Key>& handed = keys[begin + i];
            const std::optional<std::uint32_t> found = part.table.find_or_add(handed.key(), hashes[i], room);
            if (!found) {
              refused = true;
              return;
            }
            move_field(successors[handed.move / 2], handed.move % 2) = *found;
          }
        }
      }
    });
    if (refused) return false;

    std::vector<std::size_t> offsets(parts + 1, 0);
    for (unsigned part = 0; part < parts; ++part) offsets[part + 1] = offsets[part] + parts_[part].table.keys().size();
    std::vector<Key>& next = next_.keys();
    if (offsets[parts] > kMaxLayerStates || !make_room(next, offsets[parts])) return false;
    next.resize(offsets[parts]);
    team.share(threads, parts, [&](unsigned, std::size_t part) {
      const std::vector<Key>& keys = parts_[part].table.keys();
      std::copy(keys.begin(), keys.end(), next.begin() + static_cast<std::ptrdiff_t>(offsets[part]));
      const auto offset = static_cast<std::uint32_t>(offsets[part]);
      if (offset == 0) return;
      for (const Worker<Key>& worker : workers_) {
        for (const HandedKey<Key>& handed : worker.handed[part]) {
          move_field(successors[handed.move / 2], handed.move % 2) += offset;
        }
      }
    });
    return true;
  }

  const FrontierPlan& plan_;
  SharedBudget& budget_;
  FrontierLayersOptions options_;
  FrontierMoves<Key> moves_;     // readied for the current step
  Grant grant_;                  // the caller's stores
  std::size_t kept_bytes_ = 0;   // of grant_, once the layers are taken

  FrontierLayers layers_;
  std::vector<Key> current_;         // the keys of the layer before the step
  KeyTable<Key> next_;               // the keys of the layer after it, as found
  std::vector<Worker<Key>> workers_;  // per thread, while layers are shared
  std::vector<Part<Key>> parts_;      // the parts of the next layer, while layers are shared
};

template <class Key>
std::optional<FrontierLayers> build_with_key(const FrontierPlan& plan, SharedBudget& budget,
                                             const FrontierLayersOptions& options) {
  LayerBuilder<Key> builder(plan, budget, options);
  if (!builder.build(std::numeric_limits<std::size_t>::max())) return std::nullopt;
  return builder.take();
}

template <class Key>
std::vector<std::size_t> layer_sizes_with_key(const FrontierPlan& plan, std::size_t most_states) {
  // Room for the sample's keys, tables and moves, and no more.
  MemoryBudget budget(most_states * 128 + (std::size_t{1} << 20));
  SharedBudget shared(budget);
  LayerBuilder<Key> builder(plan, shared, {});
  builder.build(most_states);
  return builder.sizes();
}

}  // namespace

std::optional<FrontierLayers> build_frontier_layers(const FrontierPlan& plan, SharedBudget& budget,
                                                    const FrontierLayersOptions& options) {
  assert(plan.width <= kMaxFrontierWidth);
  return FrontierMoves<std::uint64_t>::fits(plan.width) ? build_with_key<std::uint64_t>(plan, budget, options)
                                                        : build_with_key<Uint128>(plan, budget, options);
}

std::vector<std::size_t> frontier_layer_sizes(const FrontierPlan& plan, std::size_t most_states) {
  assert(plan.width <= kMaxFrontierWidth);
  return FrontierMoves<std::uint64_t>::fits(plan.width) ? layer_sizes_with_key<std::uint64_t>(plan, most_states)
                                                        : layer_sizes_with_key<Uint128>(plan, most_states);
}

}  // namespace priced_routes
