#include "frontier/layer_stream.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "frontier/counter_ranks.h"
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

using Bytes = std::vector<std::byte>;

template <class Key, std::size_t kModuli>
class LayerStream {
 public:
  LayerStream(const FrontierPlan& plan, std::size_t first, ThreadTeam& team, MemoryBudget& budget,
              const Deadline* deadline, std::size_t max_layer_states, const StepReport& after_step,
              const LayerSpread& spread)
      : plan_(plan),
        first_(first),
        team_(team),
        shards_(team.size()),
        budget_(budget),
        deadline_(deadline),
        max_layer_states_(max_layer_states),
        after_step_(after_step),
        job_(spread.job != nullptr && spread.job->ranks() > 1 ? spread.job : nullptr),
        ranks_(job_ != nullptr ? static_cast<unsigned>(job_->ranks()) : 1),
        rank_(job_ != nullptr ? static_cast<unsigned>(job_->rank()) : 0),
        exchange_bytes_(std::max<std::size_t>(1, spread.exchange_bytes)),
        packing_(plan.width),
        layers_(shards_),
        tables_(shards_),
        outboxes_(std::size_t{shards_} * shards_),
        totals_(shards_),
        claimed_(shards_),
        sending_(ranks_) {}

  LayerRun<kModuli> run() {
    LayerRun<kModuli> result;
    if (spread()) learn_shards();
    // Layer 0: the empty set of edges, one partial route of no edges.
    Counts empty{};
    for (std::size_t i = 0; i < kModuli; ++i) empty[i] = 1;
    const std::uint64_t place = state_place(hash_key(Key{0}), ranks_);
    if (place_rank(place) == rank_ && !layers_[place_shard(place, shards_)].push_back({Key{0}, empty}, budget_)) {
      fail();
    }
    // Spread, every rank steps, to agree on stopping with the others.
    if (!stop_ || spread()) step_layers(result.layer_states);
    if (spread()) stop_ = job_->any(stop_);
    if (!stop_ && !cut_short_) {
      Counts totals{};
      for (const Totals& part : totals_) add_counts(totals, part.counts, first_);
      if (spread()) add_up_residues(*job_, totals, first_);
      result.totals = totals;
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
  struct alignas(kCacheLine) AlignedBytes {
    Bytes bytes;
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
      std::size_t states = local_states();
      if (spread() ? !agree_on_layer(states) : stop_.load()) return;
      layer_states.push_back(states);
      if (states == 0) return;
      seen += states;
      if (states > max_layer_states_ || seen / kLayerStreamTotalFactor > max_layer_states_) {
        cut_short_ = true;
        return;
      }
      moves.begin_step(step);
      const std::size_t mine = local_states();
      const std::size_t exchanges = spread() ? exchanges_for() : 1;
      if (mine < kParallelStates * shards_) {
        serial_step(moves, exchanges);
      } else {
        shared_step(moves, growth(states, last_states), exchanges);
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

  std::size_t local_states() const {
    std::size_t states = 0;
    for (const MappedArray<State>& layer : layers_) states += layer.size();
    return states;
  }

  // A small step, every shard on the caller: cheaper than rounds shared out
  // for a few states. Spread, its moves go to the other ranks at the first
  // of the step's `exchanges`.
  void serial_step(const FrontierMoves<Key>& moves, std::size_t exchanges) {
    for (unsigned u = 0; u < shards_ && !stop_; ++u) {
      if (!tables_[u].start(layers_[u].size(), budget_) || !emit(u, moves, 0, layers_[u].size())) fail();
    }
    for (unsigned u = 0; u < shards_ && !stop_; ++u) {
      if (!drain(u) || (spread() && !pack(u))) fail();
    }
    if (spread()) {
      for (std::size_t exchange = 0; exchange < exchanges; ++exchange) {
        if (!trade()) return;
      }
    } else if (passed(deadline_)) {
      stop_ = true;
    }
    for (unsigned u = 0; u < shards_; ++u) finish_step(u);
  }

  // A large step in rounds, each shard an item of the team's: a chunk of
  // every shard's states sent, then every shard's moves received; the
  // deadline is looked at between rounds. Spread, the rounds are split into
  // `exchanges` parts, each followed by an exchange, where the deadline is
  // looked at.
  void shared_step(const FrontierMoves<Key>& moves, double expected_growth, std::size_t exchanges) {
    std::size_t rounds = 0;  // those the largest shard takes
    for (const MappedArray<State>& layer : layers_) {
      rounds = std::max(rounds, (layer.size() + kChunkStates - 1) / kChunkStates);
    }
    for_each_shard([&](unsigned u) {
      const auto expected = static_cast<std::size_t>(expected_growth * static_cast<double>(layers_[u].size()));
      if (!tables_[u].start(expected, budget_)) fail();
    });
    std::size_t round = 0;
    for (std::size_t part = 1; part <= exchanges; ++part) {
      for (const std::size_t end = rounds * part / exchanges; round < end; ++round) {
        for_each_shard([&](unsigned u) {
          MappedArray<State>& layer = layers_[u];
          const std::size_t from = std::min(layer.size(), round * kChunkStates);
          const std::size_t to = std::min(layer.size(), from + kChunkStates);
          if (!stop_ && !emit(u, moves, from, to)) fail();
          layer.release_below(to, budget_);
        });
        for_each_shard([&](unsigned u) {
          if (!stop_ && (!drain(u) || (spread() && !pack(u)))) fail();
          if (!spread() && round + 1 == rounds) finish_step(u);
        });
        if (spread()) continue;
        if (passed(deadline_)) stop_ = true;
        if (stop_) return;
      }
      if (spread() && !trade()) return;
    }
    if (spread()) {
      for (unsigned u = 0; u < shards_; ++u) finish_step(u);
    }
  }

  bool spread() const { return job_ != nullptr; }

  // Spread, at the run's start: the shards of every rank (one a thread of
  // its team, which need not be this rank's), for the sections of the
  // blocks sent to it (counter_ranks.h).
  void learn_shards() {
    std::vector<std::uint64_t> shards(ranks_);
    shards[rank_] = shards_;
    job_->add_up(shards);
    section_base_.assign(ranks_ + 1, 0);
    for (unsigned r = 0; r < ranks_; ++r) {
      shards_of_.push_back(static_cast<unsigned>(shards[r]));
      section_base_[r + 1] = section_base_[r] + shards_of_[r];
    }
    away_ = std::vector<AlignedBytes>(std::size_t{shards_} * section_base_[ranks_]);
  }

  // Spread, at the start of a step: `states` becomes the states of every
  // rank's layer, and most_states_ the most of any rank's; false, on every
  // rank, when any rank stops. One sum: each rank's states in a slot of
  // its own.
  bool agree_on_layer(std::size_t& states) {
    std::vector<std::uint64_t> figures(1 + ranks_, 0);
    figures[0] = stop_ || passed(deadline_) ? 1u : 0u;
    figures[1 + rank_] = states;
    job_->add_up(figures);
    states = 0;
    most_states_ = 0;
    for (unsigned r = 0; r < ranks_; ++r) {
      states += figures[1 + r];
      most_states_ = std::max<std::size_t>(most_states_, figures[1 + r]);
    }
    if (figures[0] != 0) fail();
    return figures[0] == 0;
  }

  // The exchanges a step takes: the bytes the busiest rank would send (two
  // moves a state, as many to each rank), in parts of exchange_bytes_.
  std::size_t exchanges_for() const {
    const std::uint64_t most = 2 * most_states_ * packing_.record_bytes() * (ranks_ - 1) / ranks_;
    return 1 + (most == 0 ? 0 : (most - 1) / exchange_bytes_);
  }

  // The moves packed for other ranks since the exchange before sent, and
  // those the others packed for this rank added into its shards; false, on
  // every rank, when any rank stops. First every rank tells every other how
  // many bytes it will send it and whether it stops, so that each asks its
  // budget for what it will receive, and all agree on that too.
  bool trade() {
    if (passed(deadline_)) fail();
    std::vector<Bytes> notes(ranks_);
    for (unsigned r = 0; r < ranks_; ++r) notes[r] = note(stop_, sending_[r].size());
    bool stopping = false;
    std::size_t incoming = 0;
    for (const Bytes& heard : job_->exchange(notes)) {
      const auto [stops, bytes] = read_note(heard);
      stopping = stopping || stops;
      incoming += bytes;
    }
    const bool room = !stopping && budget_.grow(incoming);
    if (stopping || job_->any(!room)) {
      if (room) budget_.release(incoming);
      release_sending();
      fail();
      return false;
    }
    std::vector<Bytes> inboxes = job_->exchange(sending_);
    release_sending();
    receive(inboxes);
    std::vector<Bytes>().swap(inboxes);
    budget_.release(incoming);
    return true;
  }

  // A rank's note to another: whether it stops, and the bytes it will send.
  static Bytes note(bool stops, std::uint64_t bytes) {
    const std::array<std::uint64_t, 2> words = {stops ? 1u : 0u, bytes};
    Bytes text(sizeof(words));
    std::memcpy(text.data(), words.data(), sizeof(words));
    return text;
  }
  static std::pair<bool, std::size_t> read_note(const Bytes& text) {
    std::array<std::uint64_t, 2> words{};
    std::memcpy(words.data(), text.data(), std::min(text.size(), sizeof(words)));
    return {words[0] != 0, words[1]};
  }

  // The moves of a round packed for other ranks, by the item of shard u's
  // drain (no share of its own: waking the team costs more than packing):
  // its part of the ranks, the next ranks after this one dealt round the
  // shards. For each, every shard's moves for it appended to sending_[r] as
  // one block (counter_ranks.h), a section for each of r's shards; the
  // shards' boxes emptied, their buffers kept for the next round.
  bool pack(unsigned u) {
    for (unsigned next = u; next + 1 < ranks_; next += shards_) {
      if (!pack_block((rank_ + 1 + next) % ranks_)) return false;
    }
    return true;
  }

  bool pack_block(unsigned r) {
    const unsigned sections = shards_of_[r];
    std::vector<std::uint64_t> sizes(sections, 0);
    std::uint64_t bytes = 0;
    for (unsigned v = 0; v < sections; ++v) {
      for (unsigned u = 0; u < shards_; ++u) sizes[v] += away(u, r, v).size();
      bytes += sizes[v];
    }
    if (bytes == 0) return true;
    Bytes& into = sending_[r];
    const std::size_t header = sections * sizeof(std::uint64_t);
    if (into.size() + header + bytes > into.capacity() && !make_room(into, header + bytes)) return false;
    const std::size_t at = into.size();
    into.resize(at + header);
    std::memcpy(into.data() + at, sizes.data(), header);
    for (unsigned v = 0; v < sections; ++v) {
      for (unsigned u = 0; u < shards_; ++u) {
        Bytes& box = away(u, r, v);
        into.insert(into.end(), box.begin(), box.end());
        box.clear();
      }
    }
    return true;
  }

  // The bytes packed for other ranks given back.
  void release_sending() {
    for (Bytes& bytes : sending_) {
      budget_.release(bytes.capacity());
      Bytes().swap(bytes);
    }
  }

  // The moves in `inboxes` added into this rank's shards: each shard adds
  // its sections of every block straight into its table.
  void receive(const std::vector<Bytes>& inboxes) {
    std::size_t bytes = 0;
    for (const Bytes& inbox : inboxes) bytes += inbox.size();
    const auto add = [&](unsigned v) {
      if (!stop_ && !drain_received(v, inboxes)) fail();
    };
    if (bytes / packing_.record_bytes() < kParallelStates * shards_) {
      for (unsigned v = 0; v < shards_; ++v) add(v);
    } else {
      for_each_shard(add);
    }
  }

  // Adds shard v's sections of the blocks in `inboxes` into its table, a
  // batch at a time as drain() does.
  bool drain_received(unsigned v, const std::vector<Bytes>& inboxes) {
    ShardTable<Key, kModuli>& into = tables_[v];
    const std::size_t record = packing_.record_bytes();
    constexpr std::size_t kBatch = 16;
    std::array<Key, kBatch> keys;
    std::array<std::uint64_t, kBatch> hashes;
    std::array<Counts, kBatch> counts;
    bool added = true;
    for (const Bytes& inbox : inboxes) {
      for_each_section(inbox, shards_, v, [&](const std::byte* moves, std::size_t size) {
        for (std::size_t first = 0; added && first < size; first += kBatch * record) {
          const std::size_t batch = std::min(kBatch, (size - first) / record);
          for (std::size_t i = 0; i < batch; ++i) {
            packing_.read(moves + first + i * record, keys[i], counts[i]);
            hashes[i] = hash_key(keys[i]);
            into.prefetch(hashes[i]);
          }
          for (std::size_t i = 0; i < batch; ++i) into.prefetch_state(hashes[i]);
          for (std::size_t i = 0; i < batch && added; ++i) {
            added = into.add(keys[i], hashes[i], counts[i], first_, budget_);
          }
        }
      });
    }
    return added;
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

  Outbox& outbox(unsigned from, unsigned to) { return outboxes_[std::size_t{from} * shards_ + to].box; }
  // Spread: shard `from`'s moves for shard `shard` of rank `rank`.
  Bytes& away(unsigned from, unsigned rank, unsigned shard) {
    return away_[std::size_t{from} * section_base_[ranks_] + section_base_[rank] + shard].bytes;
  }

  void fail() { stop_ = true; }

  // Sends a move of shard u's to the shard of its destination, on this
  // rank or packed for another; false when the outbox cannot grow.
  bool send(unsigned u, Key key, const Counts& counts) {
    const std::uint64_t hash = hash_key(key);
    const std::uint64_t place = state_place(hash, ranks_);
    if (place_rank(place) != rank_) return send_away(u, place, key, counts);
    return send_within(u, place_shard(place, shards_), key, hash, counts);
  }

  bool send_within(unsigned u, unsigned to, Key key, std::uint64_t hash, const Counts& counts) {
    Outbox& box = outbox(u, to);
    if (box.size() == box.capacity() && !make_room(box, 1)) return false;
    box.push_back({key, hash, counts});
    return true;
  }

  bool send_away(unsigned u, std::uint64_t place, Key key, const Counts& counts) {
    const unsigned rank = place_rank(place);
    Bytes& box = away(u, rank, place_shard(place, shards_of_[rank]));
    if (box.size() + packing_.record_bytes() > box.capacity() && !make_room(box, packing_.record_bytes())) return false;
    packing_.append(box, key, counts);
    return true;
  }

  // Room in `box` for `more` elements: its capacity doubled (at least 64
  // more), the new buffer counted beside the old one while it is copied.
  template <class Buffer>
  bool make_room(Buffer& box, std::size_t more) {
    constexpr std::size_t kBytes = sizeof(typename Buffer::value_type);
    const std::size_t old = box.capacity();
    const std::size_t grown = std::max(old + std::max<std::size_t>(64, old), box.size() + more);
    if (!budget_.grow(grown * kBytes)) return false;
    box.reserve(grown);
    budget_.release(old * kBytes);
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
  // their slots fetched first, then the states they hold, then added.
  bool drain(unsigned u) {
    ShardTable<Key, kModuli>& into = tables_[u];
    constexpr std::size_t kBatch = 16;
    for (unsigned from = 0; from < shards_; ++from) {
      Outbox& box = outbox(from, u);
      for (std::size_t first = 0; first < box.size(); first += kBatch) {
        const std::size_t last = std::min(box.size(), first + kBatch);
        for (std::size_t i = first; i < last; ++i) into.prefetch(box[i].hash);
        for (std::size_t i = first; i < last; ++i) into.prefetch_state(box[i].hash);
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
    for (AlignedBytes& away : away_) {
      budget_.release(away.bytes.capacity());
      Bytes().swap(away.bytes);
    }
    release_sending();
  }

  const FrontierPlan& plan_;
  std::size_t first_;  // the first modulus counted in
  ThreadTeam& team_;
  unsigned shards_;    // one a thread of the team
  SharedBudget budget_;
  const Deadline* deadline_;
  std::size_t max_layer_states_;
  const StepReport& after_step_;
  Job* job_;                // null: this process alone
  unsigned ranks_;          // 1 alone
  unsigned rank_;
  std::size_t exchange_bytes_;
  MovePacking<Key, kModuli> packing_;

  std::vector<MappedArray<State>> layers_;           // per shard: its part of the layer before the step
  std::vector<ShardTable<Key, kModuli>> tables_;     // per shard: its part of the layer it makes
  std::vector<AlignedOutbox> outboxes_;              // per pair (sender, receiver)
  std::vector<Totals> totals_;                       // per shard: the complete routes it met
  std::vector<std::atomic<bool>> claimed_;           // per shard: taken by an item of the share running
  // Spread:
  std::vector<unsigned> shards_of_;                  // per rank: its shards
  std::vector<std::size_t> section_base_;            // per rank: its shards' first index among all ranks' (and the total)
  std::vector<AlignedBytes> away_;                   // per (sender, shard of any rank): moves packed for it this round
  std::vector<Bytes> sending_;                       // per rank: the blocks packed for it since the last exchange
  std::size_t most_states_ = 0;                      // the most states of a rank's layer before the step

  std::atomic<bool> stop_ = false;  // set by a shard that ran out of budget, or past the deadline
  bool cut_short_ = false;          // a layer held more than max_layer_states_
};

}  // namespace

template <class Key, std::size_t kModuli>
LayerRun<kModuli> stream_layers(const FrontierPlan& plan, std::size_t first, ThreadTeam& team, MemoryBudget& budget,
                                const Deadline* deadline, std::size_t max_layer_states,
                                const StepReport& after_step, const LayerSpread& spread) {
  return LayerStream<Key, kModuli>(plan, first, team, budget, deadline, max_layer_states, after_step, spread).run();
}

// Every run the counter makes: either key, one to four moduli at once.
template LayerRun<1> stream_layers<std::uint64_t, 1>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&,
                                                 const LayerSpread&);
template LayerRun<2> stream_layers<std::uint64_t, 2>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&,
                                                 const LayerSpread&);
template LayerRun<3> stream_layers<std::uint64_t, 3>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&,
                                                 const LayerSpread&);
template LayerRun<4> stream_layers<std::uint64_t, 4>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&,
                                                 const LayerSpread&);
template LayerRun<1> stream_layers<Uint128, 1>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&,
                                                 const LayerSpread&);
template LayerRun<2> stream_layers<Uint128, 2>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&,
                                                 const LayerSpread&);
template LayerRun<3> stream_layers<Uint128, 3>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&,
                                                 const LayerSpread&);
template LayerRun<4> stream_layers<Uint128, 4>(const FrontierPlan&, std::size_t, ThreadTeam&, MemoryBudget&,
                                                 const Deadline*, std::size_t, const StepReport&,
                                                 const LayerSpread&);

}  // namespace priced_routes
