// The frontier counter's run over the layers of a frontier plan: the states
// of each layer made from the one before, two layers alive at a time, on
// the threads of a ThreadTeam, the complete routes summed as they are met.
//
// The edges are taken in the order of the plan (frontier_plan.h), the states
// and their moves are those of frontier_moves.h, a state's counts those of
// counter_residues.h. The states of a layer are split into one shard per
// thread of the team by the high bits of their hash_key (kit/hashing.h). A
// step runs in rounds, each two calls of ThreadTeam::share with one item a
// shard: first every shard reads a chunk of its states of the layer before
// (kChunkStates) and sends every move to the shard of its destination (one
// outbox per pair of shards, so no two items write one), then every shard
// adds what it was sent into its ShardTable (shard_table.h) of the next
// layer. An item takes the shard of the thread running it where it can, so
// that a shard stays on one core from round to round. A step of fewer than
// kParallelStates states a shard runs on the caller alone. The budget is
// shared through one SharedBudget; a failure to grow, or the deadline passed
// between rounds, stops the run; an exception on a worker reaches the
// caller through share(), as the same exception.
//
// Spread over the ranks of a Job (kit/job.h, counter_ranks.h), each rank
// holds the states it owns, in shards of its own threads as above; a move
// bound for another rank is packed into bytes beside the outboxes, by the
// shard of that rank it is for, and joined after each round into one block
// for that rank; a step ends in one exchange of them (Job::exchange),
// after which each shard of every rank adds its sections of what the rank
// received straight into its table. Where
// the bytes a rank would send in a step pass LayerSpread::exchange_bytes
// (the largest rank's figure, so that all agree), the step's rounds are
// split into as many parts as that takes, one exchange after each. The
// ranks agree on stopping (budget, deadline) through Job::any and Job::add_up
// at every step and every exchange, so that every rank stops at the same
// call; the totals are summed over the ranks at the end. The budget is the
// rank's own, and counts the bytes sent and received too.
//
// Memory: about 1.3 entries of (key, 2 kModuli words) and 8 index bytes per
// state of the larger layer, plus the outboxes (of at most two moves per
// state of a round's chunks). Time: linear in the states of all layers,
// O(width) per move taken.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "frontier/counter_residues.h"
#include "kit/deadline.h"
#include "kit/job.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/frontier_plan.h"

namespace priced_routes {

// What a run found: the totals of the complete routes, or why it stopped.
template <std::size_t kModuli>
struct LayerRun {
  std::optional<ResidueCounts<kModuli>> totals;  // none when declined, stopped or cut short
  std::vector<std::size_t> layer_states;         // per layer built, from layer 0
};

// A run told to stop past a layer of max_layer_states also stops once its
// layers have held this many times as many in all (the forecast's cap).
inline constexpr std::size_t kLayerStreamTotalFactor = 8;

// How a run spreads over ranks: with no job, or a job of one rank, the
// process alone. Every rank passes the same exchange_bytes.
struct LayerSpread {
  Job* job = nullptr;
  std::size_t exchange_bytes = std::numeric_limits<std::size_t>::max();  // sent by a rank at one exchange, about at most
};

// Runs the layers of `plan` in keys of type Key (std::uint64_t or Uint128,
// as FrontierMoves<Key>::fits(plan.width)), counting modulo
// kResidueModuli[first .. first + kModuli), one shard a thread of `team`,
// within `budget`. Stops without totals when the budget runs out, past
// `deadline` (none: never), or, cut short, before stepping from a layer of
// more than `max_layer_states` states or once all layers so far exceed
// kLayerStreamTotalFactor times it. Instantiated for kModuli 1 to 4.
// After each step, after_step(steps done) where it is not empty (the
// counter's progress), on the calling thread. Spread over the ranks of
// `spread.job`, every rank of it calls this alike, and all find the same
// totals and layer_states (of all ranks' states).
using StepReport = std::function<void(std::size_t)>;

template <class Key, std::size_t kModuli>
LayerRun<kModuli> stream_layers(const FrontierPlan& plan, std::size_t first, ThreadTeam& team, MemoryBudget& budget,
                                const Deadline* deadline, std::size_t max_layer_states,
                                const StepReport& after_step = {}, const LayerSpread& spread = {});

}  // namespace priced_routes
