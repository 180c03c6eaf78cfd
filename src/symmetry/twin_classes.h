// Twin-class counter: the number of priced routes of a network whose inner
// nodes fall into a few classes of twins, whatever its size (counts only,
// no costs): complete, complete multipartite and other networks of a few
// large classes.
//
// Two inner nodes (of the route blocks, other than 1 and n) are twins when
// they have the same neighbours among all other nodes, whether they are
// joined to each other (true twins) or not (false twins). Twinship is an
// equivalence, and a class of more than one node is either a clique or has
// no edge inside; two classes are either fully joined or not at all. Twins
// are interchangeable on a route, so a partial route from node 1 is counted
// by the state
//
//   (c, a):  c_i = how many nodes of class i it has used, a = the class of
//            its last node,
//
// which holds the number of partial routes in it. The route has sum(c)
// edges, so the count needs no more: a state that can step to n completes
// its routes, each priced sum(c) + 1 ways. Stepping into class b (joined to
// a, or a itself when it is a clique) with c_b below its size s_b chooses
// one of its s_b - c_b unused nodes. States lie in mixed radix (base s_i + 1
// per class), so every step goes to a larger index and one pass in index
// order counts them all. A network without twins is the subset engine's
// programme over single-node classes.
//
// Time: the states, prod (s_i + 1) times the classes, each with a step per
// class joined to its own; a complete network of 49 nodes has 48 states, a
// complete tripartite one about 14 thousand (17^3 * 3). Memory: one WideCount (32 bytes) per
// state, asked of a MemoryBudget before allocating. Declines (returns none)
// past `max_states`, the memory budget or the deadline (looked at every few
// thousand states). Tested in tests/symmetry/twin_classes_test.cpp and by the engine
// suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/memory_budget.h"
#include "model/prepared_network.h"
#include "model/route_graph.h"
#include "model/wide_count.h"

namespace priced_routes {

// Past this many states (4 M states, 128 MiB) the counter declines by default.
inline constexpr std::size_t kMaxTwinClassStates = std::size_t{1} << 22;

// The rates twin_class_estimate prices a run by, on one thread: the
// counter runs on one, so none spreads over cores.
struct TwinClassRates {
  // Steps (a state and a class it may step into) per second: random
  // networks of 18 to 23 nodes with each pair joined at even odds (no
  // twins, 2^16 * 16 to 2^21 * 21 states), timed around twin_class_count,
  // best of three.
  double steps_per_second = 1.6e8;
};
inline constexpr TwinClassRates kTwinClassRates{};

struct TwinClass {
  NodeSet nodes = 0;       // its inner nodes
  int size = 0;            // how many
  bool clique = false;     // joined among themselves (true twins); one node counts as not
  std::uint64_t joined = 0;  // bit j: the nodes of class j are joined to these (j never itself)
  bool from_start = false;   // joined to node 1
  bool to_target = false;    // joined to node n
};

// The inner nodes of the graph, grouped into twin classes, in order of their
// least node.
std::vector<TwinClass> twin_classes(const RouteGraph& graph);

// The states of the programme over these classes, prod (size + 1) times
// their number (as a double: it may pass any integer type).
double twin_class_states(const std::vector<TwinClass>& classes);

struct TwinClassOptions {
  std::size_t memory_budget = kDefaultMemoryBudget;  // bytes for the states; past it the counter declines
  std::size_t max_states = kMaxTwinClassStates;      // past it the counter declines
  const Deadline* deadline = nullptr;                // past it the counter declines
};

// The number of priced routes, or none past the options' limits.
std::optional<WideCount> twin_class_count(const PreparedNetwork& network, const TwinClassOptions& options = {});

// One run's seconds (one thread, whatever the threads) and bytes, or kCannot
// past the default limits.
Estimate twin_class_estimate(const PreparedNetwork& network, const TwinClassOptions& options = {});

}  // namespace priced_routes
