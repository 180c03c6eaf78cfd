// FrontierGraph: the states of the frontier method, layer by layer, and
// where each state goes when the next edge is skipped or taken.
//
// The edges are taken in the order of a FrontierPlan (frontier_plan.h).
// Layer i holds the distinct states before step i; a state stands for all
// the sets of earlier edges (partial routes) that leave the same thing for
// the later edges to decide: per frontier node its degree and, for a loose
// end, where the other end of its fragment is. A partial route is dropped
// as soon as it gives a node a third edge, closes a cycle, gives node 1 or
// n a second edge, or lets a node leave the frontier with a loose end. It is
// complete when the fragment from node 1 meets the fragment from node n
// while no other fragment is open; it then takes no further edge. Whether
// the half-price edge is used is not part of the state: the caller keeps
// both cases per state (frontier_engine.h).
//
// State key: 128 bits, one label of b = bit_width(width + 3) bits per slot
// (frontier_plan.h assigns the slots), so a plan up to 25 wide fits:
//
//   bit 127                  width*b-1                    2b-1      b-1     0
//   [ 0 ...                 ][ label(w-1) ] ... [ label(1) ][ label(0) ]
//
//   label 0        free: the node has no edge yet (never node 1 or n)
//   label 1        closed: it takes no more edges (degree 2; node 1 or n with degree 1)
//   label 2        a loose end of the fragment from node 1 (node 1 itself while it has no edge)
//   label 3        a loose end of the fragment to node n (node n itself while it has no edge)
//   label 4 + j    a loose end whose fragment's other end is in slot j
//
// So partial route 1-a-b plus fragment c-d, with b, c, d in slots 2, 0, 3,
// has slot 2 = 2, slot 0 = 4 + 3, slot 3 = 4 + 0, every other slot 0. An
// unused slot holds 0, so each state has exactly one key.
//
// Time: per step, linear in the layer (a few bit operations and one hash
// look-up per move). Memory: two layers of keys and their hash table, plus
// 8 bytes per state of every layer for the moves (and what the caller asks
// to keep free per state), within the budget; the keys are dropped once the
// next layer is known. On threads, also the keys handed between them (24
// bytes per move looked up) and a table per thread. Tested through the frontier
// engine (tests/frontier_engine_test.cpp and the shared engine suite).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "kit/deadline.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/frontier_plan.h"

namespace priced_routes {

// The widest plan a 128-bit key holds (25 labels of 5 bits; checked where
// the key is laid out, in frontier_graph.cpp).
inline constexpr int kMaxFrontierWidth = 25;

inline constexpr std::uint32_t kNoState = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint32_t kCompletes = kNoState - 1;  // taking the edge completes the route

// The most states one layer may hold. The frontier engine keeps two
// payloads per state and numbers them state * 2 + half_used in 32 bits, as
// the graph numbers states; those numbers stay below kCompletes this way,
// so that they never meet the two verdicts.
inline constexpr std::size_t kMaxLayerStates = kCompletes / 2;
static_assert((kMaxLayerStates - 1) * 2 + 1 < kCompletes, "two payloads per state are numbered below the verdicts");

// Where one state goes at its step: a state index of the next layer, or
// kNoState when every partial route is dropped (or kCompletes for `take`).
struct Successors {
  std::uint32_t skip = kNoState;
  std::uint32_t take = kNoState;
};

struct FrontierGraph {
  // Layer i's states are numbered layer_begin[i] .. layer_begin[i+1]-1 in
  // all layers' numbering; one entry per step plus two, so the layer after
  // the last step has a range too.
  std::vector<std::size_t> layer_begin;
  std::vector<Successors> successors;  // per state of every layer but the last

  std::size_t layer_size(std::size_t layer) const { return layer_begin[layer + 1] - layer_begin[layer]; }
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

// The states of `plan` (at most kMaxFrontierWidth wide), or none when the
// budget runs out, a layer would hold more than kMaxLayerStates states or
// `deadline` has passed at a layer's end; `budget` keeps the peak.
// `later_bytes_per_state`, what the caller will need per state once the
// graph is built, counts as held from the start, so that a graph too large
// for its later use is given up while it is still being built.
//
// A layer shared by threads: each thread works out the moves of runs of the
// layer's states and hands each new key on to its part of the keys (by
// hash); then each part is looked up by one thread in its own table; the
// next layer is the parts one after the other. The states are numbered
// differently from a run on one thread, the graph is the same.
std::optional<FrontierGraph> frontier_graph(const FrontierPlan& plan, std::size_t later_bytes_per_state,
                                            MemoryBudget& budget, const LayerThreads& threads = {},
                                            const Deadline* deadline = nullptr);

// The states of the first layers of `plan` (at most kMaxFrontierWidth
// wide), layer 0's single state first, built on the calling thread while
// they hold at most `most_states` in all: a sample of the graph for
// estimates. All steps + 1 layers when the whole graph fits.
std::vector<std::size_t> frontier_layer_sizes(const FrontierPlan& plan, std::size_t most_states);

}  // namespace priced_routes
