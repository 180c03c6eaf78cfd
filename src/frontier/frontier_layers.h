// Frontier layers: the states of a frontier plan, layer by layer, and
// where each state goes when the next edge is skipped or taken.
//
// The edges are taken in the order of a FrontierPlan (frontier_plan.h).
// Layer i holds the distinct states before step i, each standing for all
// the sets of earlier edges (partial routes) that leave the same thing for
// the later edges to decide; the states, their keys and the rules of their
// moves (which partial routes are dropped, which complete) are those of
// frontier_moves.h, in a 64-bit key up to width 16 and a 128-bit one beyond.
// Only the moves are kept, as state numbers; the keys live while their
// layer is made.
//
// Time: per step, linear in the layer (a move's rules and one hash look-up
// per move). Memory: two layers of keys and their hash table, plus 8 bytes
// per state of every layer for the moves (and what the caller asks to keep
// free per state), within the budget; the keys are dropped once the next
// layer is known. On threads, also the keys handed between them (16 or 24
// bytes per move looked up) and a table per part. Used by the frontier
// engine (frontier_engine.h) and its estimate, and by meeting in the middle
// (meet_layers.h); tested through them
// (tests/frontier/frontier_engine_test.cpp) and against the counter and
// meeting in the middle (tests/frontier/frontier_states_test.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "frontier/frontier_moves.h"
#include "kit/deadline.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/frontier_plan.h"

namespace priced_routes {

inline constexpr std::uint32_t kNoState = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint32_t kCompletes = kNoState - 1;  // taking the edge completes the route

// The most states one layer may hold. The frontier engine keeps two
// payloads per state and numbers them state * 2 + half_used in 32 bits, as
// the layers number states; those numbers stay below kCompletes this way,
// so that they never meet the two verdicts.
inline constexpr std::size_t kMaxLayerStates = kCompletes / 2;
static_assert((kMaxLayerStates - 1) * 2 + 1 < kCompletes, "two payloads per state are numbered below the verdicts");

// Where one state goes at its step: a state index of the next layer, or
// kNoState when every partial route is dropped (or kCompletes for `take`).
struct Successors {
  std::uint32_t skip = kNoState;
  std::uint32_t take = kNoState;
};

struct FrontierLayers {
  // Layer i's states are numbered layer_begin[i] .. layer_begin[i+1]-1 in
  // all layers' numbering; one entry per step plus two, so the layer after
  // the last step has a range too.
  std::vector<std::size_t> layer_begin;
  std::vector<Successors> successors;  // per state of every layer but the last, numbered within its layer

  std::size_t layers() const { return layer_begin.size() - 1; }
  std::size_t layer_size(std::size_t layer) const { return layer_begin[layer + 1] - layer_begin[layer]; }
  std::size_t total_states() const { return layer_begin.back(); }
  // The moves of layer `layer`'s states, state s of the layer at [s].
  const Successors* moves_of(std::size_t layer) const { return successors.data() + layer_begin[layer]; }
  std::size_t bytes() const {
    return layer_begin.capacity() * sizeof(std::size_t) + successors.capacity() * sizeof(Successors);
  }
};

// A layer shared by threads is cut into this many parts per thread, and
// its states into runs of kSharedRun, each taken by the next thread free.
inline constexpr unsigned kPartsPerThread = 4;
inline constexpr std::size_t kSharedRun = 1024;

// Grows `store` to at least `size` elements (value-initialised), if
// `room(store, more)` (a reserve_within) grants the room; never shrinks it.
template <class Store, class Room>
bool grow_to(Store& store, std::size_t size, const Room& room) {
  if (store.size() >= size) return true;
  if (!room(store, size - store.size())) return false;
  store.resize(size);
  return true;
}

// Which layers run on how many threads. A layer's work counts in states,
// a cost list entry as a quarter of one (the caller counts the entries of
// cheap merges at less). A layer takes a thread per serial_states / 2 of
// work, up to the team's, but shares only from four (kFewestSharing) on:
// handing keys and links between threads costs about what a second thread
// gains, so fewer would be slower than one. A layer of fewer than
// serial_states / 64 states stays on the caller whatever its entries (its
// work is in a few long merges, which threads cannot share).
// With serial_states 0 every layer is shared by the whole team.
inline constexpr std::size_t kFewestSharing = 4;

struct LayerThreads {
  ThreadTeam* team = nullptr;
  std::size_t serial_states = 0;

  unsigned parts(std::size_t states, std::size_t entries = 0) const {
    if (team == nullptr || team->size() == 1) return 1;
    if (serial_states == 0) return team->size();
    const std::size_t wanted = 2 * (states + entries / 4) / serial_states;
    if (wanted < kFewestSharing || 64 * states < serial_states) return 1;
    // A team of two or three shares nothing: on whole runs of the benchmarks
    // it was as often slower than one thread as faster (0.84 to 1.3).
    if (team->size() < kFewestSharing) return 1;
    return static_cast<unsigned>(std::min<std::size_t>(wanted, team->size()));
  }
};

// What building the layers is given. `later_bytes_per_state`, what the
// caller will need per state once the layers are built, counts as held
// from the start, so that layers too large for their later use are given
// up while they are still being built.
struct FrontierLayersOptions {
  std::size_t later_bytes_per_state = 0;
  LayerThreads threads{};               // no team: every layer on the caller
  const Deadline* deadline = nullptr;   // looked at each layer's end
};

// The layers of `plan` (at most kMaxFrontierWidth wide), or none when the
// budget runs out, a layer would hold more than kMaxLayerStates states or
// the deadline has passed at a layer's end. What is built is held in `budget` (a SharedBudget, so that
// the threads of a shared layer ask it as they grow): on success the
// layers' bytes and later_bytes_per_state per state, else nothing.
//
// A layer shared by threads: each thread works out the moves of runs of the
// layer's states and hands each new key on to its part of the keys (by
// hash); then each part is looked up by one thread in its own table; the
// next layer is the parts one after the other. The states are numbered
// differently from a run on one thread, the layers are the same.
std::optional<FrontierLayers> build_frontier_layers(const FrontierPlan& plan, SharedBudget& budget,
                                                    const FrontierLayersOptions& options = {});

// The sizes of the first layers of `plan`, built on the caller while all of
// them hold at most `most_states` states (every layer when they fit): a
// sample for an estimate.
std::vector<std::size_t> frontier_layer_sizes(const FrontierPlan& plan, std::size_t most_states);

}  // namespace priced_routes
