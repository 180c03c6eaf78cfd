// Route prefixes: the pieces into which a pass over the routes is cut so
// that threads can share it. A prefix is a simple route from node 1 that
// can still reach n; the routes that extend it are a subtree of the search
// tree, and a cut into prefixes covers every route of a pass exactly once.
// Also Knuth's estimate of the routes below a prefix, which weighs the
// prefixes for the progress of a shared pass and estimates all routes.
//
// Time: the cut extends at most 16 times the prefixes wanted, each a flood
// over bit masks; the weighing, 8 random walks a prefix (some 50 ms for 4096
// prefixes at 49 nodes). Memory: 51 bytes a prefix. Tested through the
// walking engines (tests/walk/), which share passes from the first step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "model/network.h"
#include "model/route_graph.h"
#include "walk/completion_bounds.h"

namespace priced_routes {

inline constexpr std::size_t kPrefixTarget = 4096;  // about this many prefixes, so threads finish close together
// What one cut into kPrefixTarget prefixes costs, in the walk's steps: at
// most 16 floods a prefix wanted, each about a step's work (measured: 20,000
// to 90,000 steps' time on grids, ladders, king grids and complete networks).
inline constexpr double kCutSteps = 16.0 * kPrefixTarget;

// A route prefix from node 1: nodes[0] = 1, ..., nodes[length - 1] its end,
// which is the target or a node that can still reach it.
struct Prefix {
  std::array<std::uint8_t, kTableSize> nodes{};
  std::uint8_t length = 0;

  int end() const { return nodes[length - 1u]; }
  static Prefix root();
};

// The weight of a prefix, its largest saving and its visited nodes.
struct PrefixState {
  Cost sum = 0;
  Cost best_saving = 0;
  NodeSet visited = 0;
};
PrefixState state_of(const RouteGraph& graph, const Prefix& prefix);

// Cuts the search tree into about `wanted` subtrees, the prefixes whose
// cheapest completion lies at or below `cut` (kNoRoute: all of them). Every
// route with a cost at or below the cut extends exactly one of the prefixes
// returned; none when there is no such route.
std::vector<Prefix> split_routes(const RouteBounds& bounds, std::size_t wanted, Cost cut);

// Knuth's estimate of the priced routes that extend `prefix`, the mean of
// `walks` random walks on from it (each step one of the live ways on, at
// random; the product of the ways met times the route's edges).
double estimated_routes_below(const RouteGraph& graph, NodeSet nodes, const Prefix& prefix, int walks,
                              std::mt19937_64& random);

// Each prefix's share of a pass: the priced routes below it, estimated,
// over all of them. Prefixes cut to one depth can differ by orders of
// magnitude, so counting them alike would make the share a poor clock.
std::vector<double> prefix_weights(const RouteBounds& bounds, const std::vector<Prefix>& prefixes);

}  // namespace priced_routes
