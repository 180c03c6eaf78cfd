#include "frontier/layer_stream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "frontier/frontier_moves.h"
#include "frontier/mapped_array.h"
#include "frontier/shard_table.h"
#include "kit/hashing.h"
#include "model/uint128.h"

namespace priced_routes {

namespace {

// States of a shard read per round: each round's outboxes hold at most
// twice as many moves per shard.
constexpr std::size_t kChunkStates = 16384;
// A layer of fewer states than this per shard is stepped on the caller alone.
constexpr std::size_t kParallelStates = 2048;

// A move on its way to the shard of its destination.
template <class Key, std::size_t kModuli>
struct Sent {
  Key key;
  std::uint64_t hash;
  ResidueCounts<kModuli> counts;
};

template <class Key, std::size_t kModuli>
class LayerStream {
 public:
  LayerStream(const FrontierPlan& plan, std::size_t first, ThreadTeam& team, MemoryBudget& budget,
              const Deadline* deadline, std::size_t max_layer_states, const StepReport& after_step)
      : plan_(plan),
        first_(first),
        team_(team),
        shards_(team.size()),
        budget_(budget),
        deadline_(deadline),
        max_layer_states_(max_layer_states),
        after_step_(after_step),
        layers_(shards_),
        tables_(shards_),
        outboxes_(std::size_t{shards_} * shards_),
        totals_(shards_),
        claimed_(shards_) {}

  LayerRun<kModuli> run() {
    LayerRun<kModuli> result;
    // Layer 0: the empty set of edges, one partial route of no edges.
    Counts empty{};
    for (std::size_t i = 0; i < kModuli; ++i) empty[i] = 1;
    if (layers_[shard_of(hash_key(Key{0}))].push_back({Key{0}, empty}, budget_)) {
      step_layers(result.layer_states);
      if (!stop_ && !cut_short_) {
        Counts totals{};
        for (const Totals& part : totals_) add_counts(totals, part.counts, first_);
        result.totals = totals;
      }
    }
    release_all();
    return result;
  }

 private:
  using State = CountedState<Key, kModuli>;
  using Counts = ResidueCounts<kModuli>;
  using Outbox = std::vector<Sent<Key, kModuli>>;
  struct alignas(kCacheLine) Totals {
    Counts counts{};
  };
  struct alignas(kCacheLine) AlignedOutbox {
    Outbox box;
  };

  // Every step of the plan, until no partial route goes on (the count is
  // complete), the run stops or it is cut short; the states of each layer
  // stepped from into `layer_states`.
  void step_layers(std::vector<std::size_t>& layer_states) {
    FrontierMoves<Key> moves(plan_.width);
    std::size_t seen = 0;         // the states of the layers so far
    std::size_t last_states = 0;  // those of the layer before
    std::size_t done = 0;         // steps taken
    for (const FrontierStep& step : plan_.steps) {
      if (stop_) return;
      std::size_t states = 0;
      for (const MappedArray<State>& layer : layers_) states += layer.size();
      layer_states.push_back(states);
      if (states == 0) return;
      seen += states;
      if (states > max_layer_states_ || seen / kLayerStreamTotalFactor > max_layer_states_) {
        cut_short_ = true;
        return;
      }
      moves.begin_step(step);
      if (states < kParallelStates * shards_) {
        serial_step(moves);
      } else {
        shared_step(moves, growth(states, last_states));
      }
      last_states = states;
      ++done;
      if (after_step_) after_step_(done);
    }
  }

  // How much larger the layer made is taken to be than the one read: as the
  // step before grew, between 1 and 2, so that an index is seldom rebuilt
  // midway.
  static double growth(std::size_t states, std::size_t last_states) {
    const double before = static_cast<double>(std::max<std::size_t>(1, last_states));
    return std::clamp(static_cast<double>(states) / before, 1.0, 2.0);
  }

  // A small step, every shard on the caller: cheaper than rounds shared out
  // for a few states.
  void serial_step(const FrontierMoves<Key>& moves) {
    for (unsigned u = 0; u < shards_ && !stop_; ++u) {
      if (!tables_[u].start(layers_[u].size(), budget_) || !emit(u, moves, 0, layers_[u].size())) fail();
    }
    for (unsigned u = 0; u < shards_ && !stop_; ++u) {
      if (!drain(u)) fail();
    }
    if (passed(deadline_)) stop_ = true;
    for (unsigned u = 0; u < shards_; ++u) finish_step(u);
  }

  // A large step in rounds, each shard an item of the team's: a chunk of
  // every shard's states sent, then every shard's moves received; the
  // deadline is looked at between rounds.
  void shared_step(const FrontierMoves<Key>& moves, double expected_growth) {
    std::size_t rounds = 0;  // those the largest shard takes
    for (const MappedArray<State>& layer : layers_) {
      rounds = std::max(rounds, (layer.size() + kChunkStates - 1) / kChunkStates);
    }
    for (std::size_t round = 0; round < rounds; ++round) {
      for_each_shard([&](unsigned u) {
        MappedArray<State>& layer = layers_[u];
        const auto expected = static_cast<std::size_t>(expected_growth * static_cast<double>(layer.size()));
        if (round == 0 && !tables_[u].start(expected, budget_)) fail();
        const std::size_t from = std::min(layer.size(), round * kChunkStates);
        const std::size_t to = std::min(layer.size(), from + kChunkStates);
        if (!stop_ && !emit(u, moves, from, to)) fail();
        layer.release_below(to, budget_);
      });
      for_each_shard([&](unsigned u) {
        if (!stop_ && !drain(u)) fail();
        if (round + 1 == rounds) finish_step(u);
      });
      if (passed(deadline_)) stop_ = true;
      if (stop_) return;
    }
  }

  // work(shard) for every shard, one item of the team's a shard. An item
  // takes the shard of the thread that runs it while that is free, else the
  // first free one, so that from round to round a shard's layer and table
  // stay in one core's caches while every thread runs.
  template <class Work>
  void for_each_shard(const Work& work) {
    for (std::atomic<bool>& claimed : claimed_) claimed.store(false, std::memory_order_relaxed);
    team_.share(shards_, shards_, [&](unsigned thread, std::size_t) {
      unsigned shard = thread;
      if (claimed_[shard].exchange(true, std::memory_order_relaxed)) {
        for (shard = 0; claimed_[shard].exchange(true, std::memory_order_relaxed); ++shard) {
        }
      }
      work(shard);
    });
  }

  unsigned shard_of(std::uint64_t hash) const { return static_cast<unsigned>(((hash >> 32) * shards_) >> 32); }
  Outbox& outbox(unsigned from, unsigned to) { return outboxes_[std::size_t{from} * shards_ + to].box; }

  void fail() { stop_ = true; }

  // Sends a move of shard u's to the shard of its destination; false when
  // the outbox cannot grow.
  bool send(unsigned u, Key key, const Counts& counts) {
    const std::uint64_t hash = hash_key(key);
    Outbox& box = outbox(u, shard_of(hash));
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

  // Reads the states [from, to) of shard u of the layer before the step and
  // sends their moves; a route completed is added to shard u's totals.
  bool emit(unsigned u, const FrontierMoves<Key>& moves, std::size_t from, std::size_t to) {
    const MappedArray<State>& layer = layers_[u];
    for (std::size_t at = from; at < to; ++at) {
      const State& entry = layer[at];
      const Key key = moves.entered(entry.key);
      Key next{};
      if (moves.skip(key, next) && !send(u, next, entry.counts)) return false;
      switch (moves.take(key, next)) {
        case TakeVerdict::dropped:
          break;
        case TakeVerdict::completes:
          add_counts(totals_[u].counts, with_edge_taken(entry.counts, first_), first_);
          break;
        case TakeVerdict::moves:
          if (!send(u, next, with_edge_taken(entry.counts, first_))) return false;
          break;
      }
    }
    return true;
  }

  // Adds every move sent to shard u into its table, a batch at a time:
  // their places fetched first, then added.
  bool drain(unsigned u) {
    ShardTable<Key, kModuli>& into = tables_[u];
    constexpr std::size_t kBatch = 16;
    for (unsigned from = 0; from < shards_; ++from) {
      Outbox& box = outbox(from, u);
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

  // Shard u's layer made replaces the one before, whose mapping it makes
  // the next unless it was released as it was read.
  void finish_step(unsigned u) {
    if (layers_[u].partly_released()) {
      layers_[u].release(budget_);
    } else {
      layers_[u].clear();
    }
    layers_[u].swap(tables_[u].states());
  }

  void release_all() {
    for (MappedArray<State>& layer : layers_) layer.release(budget_);
    for (ShardTable<Key, kModuli>& table : tables_) table.release(budget_);
    for (AlignedOutbox& outbox : outboxes_) {
      budget_.release(outbox.box.capacity() * sizeof(typename Outbox::value_type));
      Outbox().swap(outbox.box);
    }
  }

  const FrontierPlan& plan_;
  std::size_t first_;  // the first modulus counted in
  ThreadTeam& team_;
  unsigned shards_;    // one a thread of the team
  SharedBudget budget_;
  const Deadline* deadline_;
  std::size_t max_layer_states_;
  const StepReport& after_step_;

  std::vector<MappedArray<State>> layers_;           // per shard: its part of the layer before the step
  std::vector<ShardTable<Key, kModuli>> tables_;     // per shard: its part of the layer it makes
  std::vector<AlignedOutbox> outboxes_;              // per pair (sender, receiver)
  std::vector<Totals> totals_;                       // per shard: the complete routes it met
  std::vector<std::atomic<bool>> claimed_;           // per shard: taken by an item of the share running

  std::atomic<bool> stop_ = false;  // set by a shard that ran out of budget, or past the deadline
  bool cut_short_ = false;          // a layer held more than max_layer_states_
};

}  // namespace

template <class Key, std::size_t kModuli>
LayerRun<kModuli> stream_layers(const FrontierPlan& plan, std::size_t first, ThreadTeam& team, MemoryBudget& budget,
                                const Deadline* deadline, std::size_t max_layer_states,
                                const StepReport& after_step) {
  return LayerStream<Key, kModuli>(plan, first, team, budget, deadline, max_layer_states, after_step).run();
}

// Every run the counter makes: either key, one to four moduli at once.
template LayerRun<1> stream_layers<std::uint64_t, 1>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&);
template LayerRun<2> stream_layers<std::uint64_t, 2>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&);
template LayerRun<3> stream_layers<std::uint64_t, 3>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&);
template LayerRun<4> stream_layers<std::uint64_t, 4>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&);
template LayerRun<1> stream_layers<Uint128, 1>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&);
template LayerRun<2> stream_layers<Uint128, 2>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&);
template LayerRun<3> stream_layers<Uint128, 3>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&);
template LayerRun<4> stream_layers<Uint128, 4>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&);

}  // namespace priced_routes
