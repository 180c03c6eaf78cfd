// Estimate: what an engine expects one run on a network to cost, worked out
// before running from quantities that are cheap to get (the frontier width
// and its states, the inner nodes, the twin classes, the count and the rank,
// the spread of the costs), so that the program can run the cheapest.
//
// Each engine states its estimate beside its entry point, from rates
// measured on the benchmark networks and written there as named constants
// (work per second on one thread, and how far it spreads over cores), so
// that they can be measured again on another machine. Tested through the
// choice in tests/choice/solver_test.cpp.
#pragma once

#include <cstddef>
#include <limits>

namespace priced_routes {

struct Estimate {
  double seconds = std::numeric_limits<double>::infinity();  // wall time on the threads it was asked for
  double bytes = 0;                                          // the most it holds at once
  bool sure = true;  // false when it rests on a guess (a sample, a rough count) that may be far off
};

// How many cores `threads` threads are worth to an engine each of whose
// threads past the first adds `gain` of one (its measured share of a core).
constexpr double thread_spread(double threads, double gain) { return 1 + gain * (threads - 1); }

// An engine that cannot answer the network at all (past its method's limits).
inline constexpr Estimate kCannot{};

}  // namespace priced_routes
