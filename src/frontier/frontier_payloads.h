// The payloads of the frontier engine (frontier_engine.h) and their moves:
// a payload is a state of the frontier layers (frontier_layers.h) with one
// value of the half-price bit (half_used = 0, 1 when priced; one payload
// per state when unpriced), numbered state * payloads + half_used within
// its layer. What skipping, taking at full price and taking at half price
// do to a payload is stated here once, for the backward and the forward
// pass, with the packing of a payload and its move into one 32-bit link.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "frontier/frontier_layers.h"
#include "model/network.h"

namespace priced_routes {

constexpr Cost kNever = std::numeric_limits<Cost>::max();  // the least cost of a payload that cannot complete
constexpr std::uint32_t kNoLink = std::numeric_limits<std::uint32_t>::max();  // above every packed link

// How a set of partial routes meets the next edge; the cost added is 0, w or w/2.
enum Move : std::uint32_t { kSkip = 0, kFull = 1, kHalf = 2 };

// A link packs the payload it comes from and its Move in 32 bits, as
// payload * kLinkMoves + move; a layer has fewer than kMaxLinkPayloads
// payloads, so that every packed link fits.
constexpr std::uint32_t kLinkMoves = 4;
constexpr std::uint32_t kMaxLinkPayloads = kNoLink / kLinkMoves;
static_assert(kHalf < kLinkMoves, "a move fits its part of a link");
static_assert(std::uint64_t{kMaxLinkPayloads - 1} * kLinkMoves + (kLinkMoves - 1) <= kNoLink,
              "every packed link fits 32 bits");

// The merges' sums of counts, taken in 64 bits (cost_merge.h): the cap is
// k < 2^31, and a merge takes at most every link of a step (at most three
// per payload of the layer before) and the complete routes' list.
static_assert(std::uint64_t{std::numeric_limits<std::int32_t>::max()} * (3 * std::uint64_t{kMaxLinkPayloads} + 1) <
                  std::uint64_t{1} << 63,
              "the merges' counts fit 64 bits");

// The cost each Move adds at an edge of weight `weight`, indexed by Move.
inline std::array<Cost, 3> move_costs(Weight weight) { return {0, weight, weight / 2}; }

// `rest` after a step costing `step`, where kNever stays kNever.
inline Cost cost_after(Cost step, Cost rest) { return rest == kNever ? kNever : step + rest; }

// The moves of payload `half_used` of a state whose step leads to `moves`,
// with kPayloads payloads per state (2 when priced, 1 when not): calls
// into(to, move) per move into payload `to` of the next layer and
// completes(move) per move that completes the partial routes into routes.
// Skipping keeps the payload; taking at full price keeps it too, and
// completes only once the half-price edge is used (or when unpriced); taking
// at half price is open while the half-price edge is unused and leads into
// the other payload. The one statement of the rules, for both passes.
template <std::uint32_t kPayloads, class Into, class Completes>
void for_each_move(Successors moves, std::uint32_t half_used, const Into& into, const Completes& completes) {
  assert(half_used < kPayloads);
  const bool half_open = kPayloads == 2 && half_used == 0;
  if (moves.skip < kCompletes) into(moves.skip * kPayloads + half_used, kSkip);
  if (moves.take == kCompletes) {
    completes(half_open ? kHalf : kFull);
  } else if (moves.take != kNoState) {
    into(moves.take * kPayloads + half_used, kFull);
    if (half_open) into(moves.take * kPayloads + 1, kHalf);
  }
}

// The payloads of `layer` as a range of a per-payload array over every
// layer (payload p of layer i at layer_begin[i] * payloads + p).
template <class T>
std::span<T> layer_range(std::span<T> all, const FrontierLayers& graph, std::size_t layer, std::uint32_t payloads) {
  return all.subspan(graph.layer_begin[layer] * payloads, graph.layer_size(layer) * payloads);
}


// The share of the states a pass reads (those of every layer but the last)
// that lie in layers first..last - 1: a pass's progress, as its time per
// layer grows with the layer's states.
inline double states_share(const FrontierLayers& graph, std::size_t first, std::size_t last) {
  const std::size_t read = graph.layer_begin[graph.layer_begin.size() - 2];
  return static_cast<double>(graph.layer_begin[last] - graph.layer_begin[first]) / static_cast<double>(read);
}

// The `part`-th of `parts` runs of equal length that 0..size-1 is cut into: its first index.
inline std::size_t run_begin(std::size_t size, unsigned part, unsigned parts) { return size * part / parts; }

}  // namespace priced_routes
