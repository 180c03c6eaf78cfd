#include "frontier/frontier_counter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <type_traits>
#include <span>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "frontier/frontier_moves.h"
#include "kit/threads.h"
#include "kit/hashing.h"

namespace priced_routes {

namespace {

// A shard's index grows (doubles) before it is more than this full.
constexpr double kMaxLoad = 0.7;
// States of a shard read per round: each round's outboxes hold at most
// twice as many moves per thread.
constexpr std::size_t kChunkStates = 16384;
// A layer of fewer states than this per thread is stepped by one thread.
constexpr std::size_t kParallelStates = 2048;
// A run told to stop past a layer of max_layer_states also stops once its
// layers have held this many times as many in all (the forecast's cap).
constexpr std::size_t kForecastTotalFactor = 8;
// What each thread writes often (its shard, outboxes, totals) starts a
// cache line of its own, so that threads do not share the lines they write.
constexpr std::size_t kCacheLine = 64;


// Per state, N then S (routes and their edges summed), each as kModuli
// residues: index i of each half modulo kResidueModuli[first + i], for the
// `first` modulus of the run.
template <std::size_t kModuli>
using Counts = std::array<std::uint64_t, 2 * kModuli>;

// a + b modulo modulus `i` of kResidueModuli (both below it).
inline std::uint64_t add_residue(std::uint64_t a, std::uint64_t b, std::size_t i) {
  const std::uint64_t sum = a + b;  // below 2^64: the primes are below 2^63; wraps for 2^64 as meant
  if (i == 0) return sum;
  return sum >= kResidueModuli[i] ? sum - kResidueModuli[i] : sum;
}

// (Written over the array's size 2 * kModuli, which deduces where kModuli would not.)
template <std::size_t kSize>
void add_counts(std::array<std::uint64_t, kSize>& into, const std::array<std::uint64_t, kSize>& more,
                std::size_t first) {
  for (std::size_t i = 0; i < kSize; ++i) into[i] = add_residue(into[i], more[i], first + i % (kSize / 2));
}

// The partial routes with the edge taken: (N, S) becomes (N, S + N).
template <std::size_t kSize>
std::array<std::uint64_t, kSize> taken(std::array<std::uint64_t, kSize> counts, std::size_t first) {
  constexpr std::size_t kModuli = kSize / 2;
  for (std::size_t i = 0; i < kModuli; ++i) {
    counts[kModuli + i] = add_residue(counts[kModuli + i], counts[i], first + i);
  }
  return counts;
}

template <class Key, std::size_t kModuli>
struct Entry {
  Key key;
  Counts<kModuli> counts;
};

// A move on its way to the shard of its destination.
template <class Key, std::size_t kModuli>
struct Sent {
  Key key;
  std::uint64_t hash;
  Counts<kModuli> counts;
};

// A growable array of a trivially copyable type in a mapping of its own,
// grown by mremap: the kernel moves the pages instead of copying them, so
// a layer never needs room for two copies of itself while it grows.
template <class T>
class alignas(kCacheLine) MappedArray {
 public:
  MappedArray() = default;
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;
  ~MappedArray() { unmap(); }

  std::size_t size() const { return size_; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& operator[](std::size_t i) { return data_[i]; }

  // Appends `value`, growing by an eighth when full (cheap: nothing is
  // copied); false when the budget does not allow it.
  bool push_back(const T& value, SharedBudget& budget) {
    if (size_ == capacity() && !grow(budget)) return false;
    data_[size_++] = value;
    return true;
  }

  // Whether some of it is unmapped already (release_below).
  bool partly_released() const { return dropped_ != 0; }

  // Empty, keeping its mapping for the next layer: unmapping and mapping
  // again each step would fault every page in anew. Only when nothing was
  // released below.
  void clear() {
    assert(dropped_ == 0);
    size_ = 0;
  }

  // The elements below `count` will not be read again: the whole pages
  // under them are unmapped, once they come to kReleaseBytes, so that a
  // layer being read shrinks while the next grows.
  void release_below(std::size_t count, SharedBudget& budget) {
    const std::size_t page = page_bytes();
    const std::size_t below = std::min(bytes_, count * sizeof(T) / page * page);
    if (below < dropped_ + kReleaseBytes) return;
    munmap(reinterpret_cast<char*>(data_) + dropped_, below - dropped_);
    budget.release(below - dropped_);
    dropped_ = below;
  }

  void swap(MappedArray& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
    std::swap(dropped_, other.dropped_);
  }

  void release(SharedBudget& budget) {
    budget.release(bytes_ - dropped_);
    unmap();
  }

 private:
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr std::size_t kGrowth = std::size_t{1} << 20;        // bytes added at least
  static constexpr std::size_t kReleaseBytes = std::size_t{8} << 20;  // bytes unmapped at once at least

  static std::size_t page_bytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  std::size_t capacity() const { return bytes_ / sizeof(T); }

  bool grow(SharedBudget& budget) {
    assert(dropped_ == 0);
    const std::size_t page = page_bytes();
    const std::size_t bytes = (bytes_ + std::max(bytes_ / 8, kGrowth) + page - 1) / page * page;
    if (!budget.grow(bytes - bytes_)) return false;
    void* grown = data_ == nullptr ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : mremap(data_, bytes_, bytes, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
      budget.release(bytes - bytes_);
      return false;
    }
    data_ = static_cast<T*>(grown);
    bytes_ = bytes;
    return true;
  }

  void unmap() {
    if (data_ != nullptr && bytes_ > dropped_) munmap(reinterpret_cast<char*>(data_) + dropped_, bytes_ - dropped_);
    data_ = nullptr;
    size_ = 0;
    bytes_ = 0;
    dropped_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t bytes_ = 0;    // mapped, from data_
  std::size_t dropped_ = 0;  // unmapped again at the start, a whole number of pages
};

// One shard of the layer being made: its states in the order found, and
// an open-addressing index over them (linear probing, kNoIndex free).
template <class Key, std::size_t kModuli>
class alignas(kCacheLine) ShardBuilder {
 public:
  using State = Entry<Key, kModuli>;

  MappedArray<State>& states() { return states_; }
  std::size_t size() const { return states_.size(); }

  // A fresh index for about `expected` states.
  bool start(std::size_t expected, SharedBudget& budget) {
    std::size_t slots = kFirstSlots;
    while (static_cast<double>(expected) > kMaxLoad * static_cast<double>(slots)) slots *= 2;
    return reindex(slots, budget);
  }

  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&index_[hash & mask_]); }

  // Adds `counts` to the state `key`, added if new; false when the budget
  // does not allow growth or the shard is full.
  bool add(Key key, std::uint64_t hash, const Counts<kModuli>& counts, std::size_t first, SharedBudget& budget) {
    std::size_t at = hash & mask_;
    for (; index_[at] != kNoIndex; at = (at + 1) & mask_) {
      State& state = states_[index_[at]];
      if (state.key == key) {
        add_counts(state.counts, counts, first);
        return true;
      }
    }
    if (states_.size() + 1 >= kNoIndex || !states_.push_back({key, counts}, budget)) return false;
    index_[at] = static_cast<std::uint32_t>(states_.size() - 1);
    if (static_cast<double>(states_.size()) > kMaxLoad * static_cast<double>(index_.size())) {
      return reindex(2 * index_.size(), budget);
    }
    return true;
  }

  void release(SharedBudget& budget) {
    states_.release(budget);
    budget.release(index_.capacity() * sizeof(std::uint32_t));
    std::vector<std::uint32_t>().swap(index_);
  }

 private:
  static constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t kFirstSlots = 1024;

  // The index rebuilt with `slots` places (a power of two); the old one is
  // freed first, as the states hold every key.
  bool reindex(std::size_t slots, SharedBudget& budget) {
    budget.release(index_.capacity() * sizeof(std::uint32_t));
    std::vector<std::uint32_t>().swap(index_);  // freed (assigning {} would keep the buffer)
    if (!budget.grow(slots * sizeof(std::uint32_t))) return false;
    index_.assign(slots, kNoIndex);
    mask_ = slots - 1;
    for (std::size_t i = 0; i < states_.size(); ++i) {
      std::size_t at = hash_key(states_[i].key) & mask_;
      while (index_[at] != kNoIndex) at = (at + 1) & mask_;
      index_[at] = static_cast<std::uint32_t>(i);
    }
    return true;
  }

  MappedArray<State> states_;
  std::vector<std::uint32_t> index_;
  std::size_t mask_ = 0;
};

// What a run found: the totals of the complete routes, or why it stopped.
template <std::size_t kModuli>
struct RunResult {
  std::optional<Counts<kModuli>> totals;  // none when declined or stopped
  std::vector<std::size_t> layer_states;  // per layer built, from layer 0
};

template <class Key, std::size_t kModuli>
class StreamingCounter {
 public:
  using State = Entry<Key, kModuli>;
  using Outbox = std::vector<Sent<Key, kModuli>>;
  struct alignas(kCacheLine) Totals {
    Counts<kModuli> counts{};
  };
  struct alignas(kCacheLine) AlignedOutbox {
    Outbox box;
  };

  // Counts modulo kResidueModuli[first .. first + kModuli).
  StreamingCounter(const FrontierPlan& plan, std::size_t first, unsigned threads, MemoryBudget& budget,
                   const Deadline* deadline, std::size_t max_layer_states)
      : plan_(plan),
        first_(first),
        threads_(threads),
        budget_(budget),
        deadline_(deadline),
        max_layer_states_(max_layer_states),
        layers_(threads),
        builders_(threads),
        outboxes_(std::size_t{threads} * threads),
        totals_(threads),
        sync_(static_cast<std::ptrdiff_t>(threads), StopCopy{this}) {}

  RunResult<kModuli> run() {
    RunResult<kModuli> result;
    // Layer 0: the empty set of edges, one partial route of no edges.
    Counts<kModuli> empty{};
    for (std::size_t i = 0; i < kModuli; ++i) empty[i] = 1;
    if (!layers_[shard_of(hash_key(Key{0}))].push_back({Key{0}, empty}, budget_)) return finish(result);

    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads_; ++t) helpers.emplace_back([this, t] { work(t); });
    work(0);
    for (std::thread& helper : helpers) helper.join();
    result.layer_states = layer_states_;
    if (!stop_ && !cut_short_) {
      Counts<kModuli> totals{};
      for (const Totals& part : totals_) add_counts(totals, part.counts, first_);
      result.totals = totals;
    }
    return finish(result);
  }

 private:
  // Once all threads reach a barrier, before any goes on: the stop flag
  // and the layer's sizes as every thread is to read them until the next
  // barrier, whatever thread 0 changes meanwhile (serial_step).
  struct StopCopy {
    StreamingCounter* counter;
    void operator()() noexcept { counter->at_barrier(); }
  };

  void at_barrier() {
    stop_seen_ = stop_.load();
    layer_total_ = 0;
    layer_rounds_ = 0;
    for (const MappedArray<State>& layer : layers_) {
      layer_total_ += layer.size();
      layer_rounds_ = std::max(layer_rounds_, (layer.size() + kChunkStates - 1) / kChunkStates);
    }
  }

  RunResult<kModuli> finish(RunResult<kModuli>& result) {
    for (MappedArray<State>& layer : layers_) layer.release(budget_);
    for (ShardBuilder<Key, kModuli>& builder : builders_) builder.release(budget_);
    for (AlignedOutbox& outbox : outboxes_) {
      budget_.release(outbox.box.capacity() * sizeof(typename Outbox::value_type));
      Outbox().swap(outbox.box);
    }
    return std::move(result);
  }

  unsigned shard_of(std::uint64_t hash) const {
    return static_cast<unsigned>(((hash >> 32) * threads_) >> 32);
  }
  Outbox& outbox(unsigned from, unsigned to) { return outboxes_[std::size_t{from} * threads_ + to].box; }

  void fail() {
    failed_ = true;
    stop_ = true;
  }

  // Sends a move of thread t's to its shard; false when the outbox cannot grow.
  bool send(unsigned t, Key key, const Counts<kModuli>& counts) {
    const std::uint64_t hash = hash_key(key);
    Outbox& box = outbox(t, shard_of(hash));
    if (box.size() == box.capacity()) {
      // Doubled: the new buffer counts beside the old one while it is copied.
      constexpr std::size_t kBytes = sizeof(typename Outbox::value_type);
      const std::size_t old = box.capacity();
      if (!budget_.grow((old + std::max<std::size_t>(64, old)) * kBytes)) return false;
      box.reserve(old + std::max<std::size_t>(64, old));
      budget_.release(old * kBytes);
    }
    box.push_back({key, hash, counts});
    return true;
  }

  // Reads the states [first, last) of thread t's shard of the layer before
  // the step and sends their moves.
  bool emit(unsigned t, const FrontierMoves<Key>& moves, std::size_t first, std::size_t last) {
    const MappedArray<State>& from = layers_[t];
    for (std::size_t at = first; at < last; ++at) {
      const State& entry = from[at];
      const Key key = moves.entered(entry.key);
      Key next{};
      if (moves.skip(key, next) && !send(t, next, entry.counts)) return false;
      switch (moves.take(key, next)) {
        case TakeVerdict::dropped:
          break;
        case TakeVerdict::completes:
          add_counts(totals_[t].counts, taken(entry.counts, first_), first_);
          break;
        case TakeVerdict::moves:
          if (!send(t, next, taken(entry.counts, first_))) return false;
          break;
      }
    }
    return true;
  }

  // Adds every move sent to thread t's shard into `into`, a batch at a
  // time: their places fetched first, then added.
  bool drain(unsigned t) {
    ShardBuilder<Key, kModuli>& into = builders_[t];
    constexpr std::size_t kBatch = 16;
    for (unsigned from = 0; from < threads_; ++from) {
      Outbox& box = outbox(from, t);
      for (std::size_t first = 0; first < box.size(); first += kBatch) {
        const std::size_t last = std::min(box.size(), first + kBatch);
        for (std::size_t i = first; i < last; ++i) into.prefetch(box[i].hash);
        for (std::size_t i = first; i < last; ++i) {
          if (!into.add(box[i].key, box[i].hash, box[i].counts, first_, budget_)) return false;
        }
      }
      box.clear();
    }
    return true;
  }

  // Shard t's layer made replaces the one before, whose mapping it makes
  // the next unless it was released as it was read.
  void finish_step(unsigned t) {
    if (layers_[t].partly_released()) {
      layers_[t].release(budget_);
    } else {
      layers_[t].clear();
    }
    layers_[t].swap(builders_[t].states());
  }

  // A small step, all shards on thread 0 while the others wait at the next
  // step's barrier: cheaper than rounds of barriers for a few states.
  void serial_step(const FrontierMoves<Key>& moves) {
    for (unsigned u = 0; u < threads_ && !stop_; ++u) {
      if (!builders_[u].start(layers_[u].size(), budget_) || !emit(u, moves, 0, layers_[u].size())) fail();
    }
    for (unsigned u = 0; u < threads_ && !stop_; ++u) {
      if (!drain(u)) fail();
    }
    if (passed(deadline_)) stop_ = true;
    for (unsigned u = 0; u < threads_; ++u) finish_step(u);
  }

  void work(unsigned t) {
    FrontierMoves<Key> moves(plan_.width);
    std::size_t seen = 0;         // the states of the layers so far
    std::size_t last_states = 0;  // those of the layer before
    for (std::size_t step = 0; step < plan_.steps.size(); ++step) {
      sync_.arrive_and_wait();
      if (stop_seen_) return;
      const std::size_t states = layer_total_;
      const std::size_t rounds = layer_rounds_;
      if (t == 0) layer_states_.push_back(states);
      if (states == 0) return;  // no partial route goes on: the count is complete
      seen += states;
      if (states > max_layer_states_ || seen / kForecastTotalFactor > max_layer_states_) {
        if (t == 0) cut_short_ = true;
        return;
      }
      moves.begin_step(plan_.steps[step]);
      if (states < kParallelStates * threads_) {
        if (t == 0) serial_step(moves);
        last_states = states;
        continue;
      }
      // The index sized for the growth of the step before, so that it is
      // seldom rebuilt midway (while the other threads wait at a barrier).
      const double before = static_cast<double>(std::max<std::size_t>(1, last_states));
      const double growth = std::clamp(static_cast<double>(states) / before, 1.0, 2.0);
      const auto expected = static_cast<std::size_t>(growth * static_cast<double>(layers_[t].size()));
      if (!builders_[t].start(expected, budget_)) fail();
      last_states = states;
      for (std::size_t round = 0; round < rounds; ++round) {
        const std::size_t first = std::min(layers_[t].size(), round * kChunkStates);
        const std::size_t last = std::min(layers_[t].size(), first + kChunkStates);
        if (!stop_ && !emit(t, moves, first, last)) fail();
        layers_[t].release_below(last, budget_);
        sync_.arrive_and_wait();
        if (!stop_ && !drain(t)) fail();
        if (t == 0 && passed(deadline_)) stop_ = true;
        sync_.arrive_and_wait();
        if (stop_seen_) return;
      }
      finish_step(t);
    }
  }

  const FrontierPlan& plan_;
  std::size_t first_;  // the first modulus counted in
  unsigned threads_;
  SharedBudget budget_;
  const Deadline* deadline_;
  std::size_t max_layer_states_;

  std::vector<MappedArray<State>> layers_;             // per thread: its shard of the layer before the step
  std::vector<ShardBuilder<Key, kModuli>> builders_;  // per thread: its shard of the layer it makes
  std::vector<AlignedOutbox> outboxes_;        // per pair (sender, receiver)
  std::vector<Totals> totals_;                 // per thread: its complete routes
  std::vector<std::size_t> layer_states_;     // written by thread 0

  std::atomic<bool> stop_ = false;    // set by a thread that fails, or past the deadline
  std::atomic<bool> failed_ = false;  // the budget ran out
  bool stop_seen_ = false;            // stop_ as of the last barrier
  std::size_t layer_total_ = 0;       // the states of the layer before the step, as of the last barrier
  std::size_t layer_rounds_ = 0;      // the rounds its largest shard takes
  bool cut_short_ = false;            // a layer held more than max_layer_states_
  std::barrier<StopCopy> sync_;
};

// One run counting in kModuli moduli from `first`: appends the residues of
// the priced count to `residues`; false when it declined.
template <class Key, std::size_t kModuli>
bool count_pass(const FrontierPlan& plan, std::size_t first, unsigned threads, MemoryBudget& budget,
                const Deadline* deadline, FrontierCounterStats& stats, std::vector<std::uint64_t>& residues) {
  StreamingCounter<Key, kModuli> counter(plan, first, threads, budget, deadline,
                                         std::numeric_limits<std::size_t>::max());
  const RunResult<kModuli> result = counter.run();
  ++stats.passes;
  stats.total_states = 0;  // every pass meets the same states
  stats.largest_layer = 0;
  for (const std::size_t states : result.layer_states) {
    stats.total_states += states;
    stats.largest_layer = std::max(stats.largest_layer, states);
  }
  if (!result.totals) return false;
  for (std::size_t i = 0; i < kModuli; ++i) residues.push_back((*result.totals)[kModuli + i]);
  return true;
}

// The count in `moduli` moduli, all in one pass or one a pass.
template <class Key>
std::optional<WideCount> count_with_key(const FrontierPlan& plan, std::size_t moduli, bool at_once,
                                        unsigned threads, MemoryBudget& budget, const Deadline* deadline,
                                        FrontierCounterStats& stats) {
  std::vector<std::uint64_t> residues;
  bool counted = true;
  if (!at_once) {
    for (std::size_t first = 0; first < moduli && counted; ++first) {
      counted = count_pass<Key, 1>(plan, first, threads, budget, deadline, stats, residues);
    }
  } else if (moduli == 1) {
    counted = count_pass<Key, 1>(plan, 0, threads, budget, deadline, stats, residues);
  } else if (moduli == 2) {
    counted = count_pass<Key, 2>(plan, 0, threads, budget, deadline, stats, residues);
  } else if (moduli == 3) {
    counted = count_pass<Key, 3>(plan, 0, threads, budget, deadline, stats, residues);
  } else {
    counted = count_pass<Key, 4>(plan, 0, threads, budget, deadline, stats, residues);
  }
  if (!counted) return std::nullopt;
  return combine_residues(residues);
}

// An upper bound on the priced routes: non-backtracking walks from node 1
// that end at n on arriving, never return to node 1, of every length up to
// the nodes with edges less one, each weighted by its length.
double priced_route_bound(const RouteGraph& graph) {
  int nodes = 0;
  for (int x = 1; x <= graph.n; ++x) nodes += graph.neighbours[at(x)] != 0 ? 1 : 0;
  using Arcs = std::array<std::array<double, kTableSize>, kTableSize>;  // walks ending with the arc x -> y
  std::vector<Arcs> walks(2, Arcs{});
  for (NodeSet rest = graph.neighbours[1]; rest != 0; rest &= rest - 1) walks[0][1][at(std::countr_zero(rest))] = 1;
  double bound = 0;
  for (int length = 1; length < nodes; ++length) {
    const Arcs& now = walks[at(length - 1) % 2];
    Arcs& next = walks[at(length) % 2];
    for (auto& row : next) row.fill(0);
    for (int x = 1; x <= graph.n; ++x) {
      for (NodeSet rest = graph.neighbours[at(x)]; rest != 0; rest &= rest - 1) {
        const int y = std::countr_zero(rest);
        const double count = now[at(x)][at(y)];
        if (count == 0) continue;
        if (y == graph.n) {
          bound += length * count;
          continue;
        }
        for (NodeSet on = graph.neighbours[at(y)] & ~node_bit(x) & ~node_bit(1); on != 0; on &= on - 1) {
          next[at(y)][at(std::countr_zero(on))] += count;
        }
      }
    }
  }
  return bound;
}

// The threads asked for (0: every usable CPU), at most kMaxThreads; one
// for a plan narrower than `shared_from_width`, whose layers are too small
// to pay for the rounds' barriers.
unsigned threads_for(const FrontierPlan& plan, unsigned asked, int shared_from_width) {
  if (plan.width < shared_from_width) return 1;
  return threads_to_use(asked);
}

}  // namespace

std::size_t frontier_counter_moduli(const PreparedNetwork& network) {
  // A factor of two above the bound for the rounding of its sums; the
  // product of the first j moduli exceeds 2^(64 + 62.99 (j - 1)).
  const double bits = std::log2(priced_route_bound(network.graph()) + 1) + 1;
  std::size_t moduli = 1;
  while (moduli < kResidueModuli.size() && 64 + 62.99 * static_cast<double>(moduli - 1) < bits) ++moduli;
  return moduli;
}

namespace {

// The states expected: those of the first layers, built (on one thread,
// in one modulus) until one holds more than kCounterEstimateStates or all
// together kForecastTotalFactor times as many; past them, a largest layer
// of kCounterLayerFactor * kCounterLayerGrowth^width states (or the largest
// built) and layers of kCounterLayerMeanShare of it on average. Sure when
// every layer was built.
struct LayerForecast {
  double largest = 0;
  double total = 0;
  bool sure = false;
};

LayerForecast forecast_layers(const FrontierPlan& plan, std::size_t memory_budget) {
  MemoryBudget budget(std::min(memory_budget, kDefaultMemoryBudget));
  RunResult<1> built;
  if (FrontierMoves<std::uint64_t>::fits(plan.width)) {
    built = StreamingCounter<std::uint64_t, 1>(plan, 0, 1, budget, nullptr, kCounterEstimateStates).run();
  } else {
    built = StreamingCounter<Uint128, 1>(plan, 0, 1, budget, nullptr, kCounterEstimateStates).run();
  }
  LayerForecast forecast;
  for (const std::size_t states : built.layer_states) {
    forecast.largest = std::max(forecast.largest, static_cast<double>(states));
    forecast.total += static_cast<double>(states);
  }
  forecast.sure = built.totals.has_value();
  if (!forecast.sure) {
    forecast.largest = std::max(forecast.largest, kCounterLayerFactor * std::pow(kCounterLayerGrowth, plan.width));
    const double rest = static_cast<double>(plan.steps.size() - std::min(plan.steps.size(), built.layer_states.size()));
    forecast.total += rest * kCounterLayerMeanShare * forecast.largest;
  }
  return forecast;
}

// The bytes one state of the largest layers costs with `moduli` moduli
// in a pass: its entry in the layer made (grown by an eighth at a time)
// and what is left of the layer read, which is released as it is read,
// and its index slots (two on average).
double bytes_per_state(int width, std::size_t moduli) {
  const double key = FrontierMoves<std::uint64_t>::fits(width) ? 8 : 16;
  return 1.3 * (key + 16 * static_cast<double>(moduli)) + 2 * sizeof(std::uint32_t);
}

}  // namespace

std::optional<WideCount> frontier_counter_count(const PreparedNetwork& network,
                                                const FrontierCounterOptions& options) {
  const FrontierPlan& plan = network.frontier_plan();
  FrontierCounterStats stats;
  MemoryBudget budget(options.memory_budget);
  std::optional<WideCount> count;
  if (plan.steps.empty()) {
    count = WideCount{};
  } else if (plan.width <= kMaxCounterWidth) {
    stats.moduli = frontier_counter_moduli(network);
    const unsigned threads = threads_for(plan, options.threads, options.shared_from_width);
    const auto run = [&](bool at_once) {
      return FrontierMoves<std::uint64_t>::fits(plan.width)
                 ? count_with_key<std::uint64_t>(plan, stats.moduli, at_once, threads, budget, options.deadline, stats)
                 : count_with_key<Uint128>(plan, stats.moduli, at_once, threads, budget, options.deadline, stats);
    };
    // All moduli in one pass where the layers are small or the forecast
    // says they fit twice over; else one a pass, which holds the least.
    bool at_once = stats.moduli == 1 || (plan.width <= kCounterAtOnceWidth && !options.one_modulus_a_pass);
    if (!at_once && !options.one_modulus_a_pass) {
      at_once = forecast_layers(plan, options.memory_budget).largest * bytes_per_state(plan.width, stats.moduli) <=
                static_cast<double>(options.memory_budget) / 2;
    }
    count = run(at_once);
    if (!count && at_once && stats.moduli > 1 && !passed(options.deadline)) count = run(false);  // holds less
  }
  stats.peak_bytes = budget.peak();
  if (options.stats != nullptr) *options.stats = stats;
  return count;
}

Estimate frontier_counter_estimate(const PreparedNetwork& network, unsigned threads, std::size_t memory_budget) {
  const FrontierPlan& plan = network.frontier_plan();
  if (plan.steps.empty()) return {0, 0, true};
  if (plan.width > kMaxCounterWidth) return kCannot;
  const LayerForecast forecast = forecast_layers(plan, memory_budget);
  const std::size_t moduli = frontier_counter_moduli(network);
  const double at_once_bytes = forecast.largest * bytes_per_state(plan.width, moduli);
  const bool at_once = moduli == 1 || plan.width <= kCounterAtOnceWidth || at_once_bytes <= static_cast<double>(memory_budget) / 2;
  const double passes = at_once ? 1 : static_cast<double>(moduli);
  const double bytes = at_once ? at_once_bytes : forecast.largest * bytes_per_state(plan.width, 1);
  // Rated with one modulus a pass; each more in a pass costs about a quarter more.
  const double work = forecast.total * passes * (at_once ? (3 + static_cast<double>(moduli)) / 4 : 1);
  const double spread = 1 + kCounterThreadEfficiency * (threads_for(plan, threads, kCounterSharedFromWidth) - 1);
  return {work / (kCounterStatesPerSecond * spread), bytes, forecast.sure};
}

}  // namespace priced_routes
