// Cross-checking the catalogue's engines on one network, for the fuzzers.
//
// Every engine of the catalogue (engine_catalogue.h) that runs alone, and a
// few of them again with options that force rare paths (tiny windows, a 1 MB
// budget), answers the network where one of its limits (FuzzLimits: the
// catalogue row's, the variants' in engine_check.cpp) admits it; an engine
// may decline with none, and every answer given must be equal. Every counter
// of the catalogue, and two variants, must give the same count. On a
// disagreement the network is printed as program input (with its junk
// cells, so that it reproduces exactly) together with each engine's answer,
// and the process aborts, so that libFuzzer keeps the input as a finding.
//
// Limits exist only to keep each fuzzing run short, stated in cheap
// measures of the network (NetworkSize): the definition walks every simple
// path from node 1 (also those that never reach the target) and stores one
// cost per priced route, so it runs only where those paths are few. A row
// without limits gets the definition's, so a new engine is fuzzed from the
// start; its own limits widen them.
//
// Time: counting paths stops past the largest limit, so the measures cost
// at most that many steps of a depth-first walk (times a flood fill for
// routes); then one run per admitted engine. Tested by running the fuzzers
// (fuzz/run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/answer.h"
#include "model/network.h"

namespace priced_routes {

// What the limits are stated in. A path count stops just past the largest
// finite limit on it among the checked engines, which is all a comparison
// with a limit needs, and is not taken (none) when no such limit exists.
struct NetworkSize {
  int nodes = 0;                        // n, or 0 when there is no route (n < 2)
  int edges = 0;                        // usable edges among 1..n
  int width = 0;                        // the widest frontier of a breadth-first order of the edges
  std::uint64_t kept_costs = 0;         // cost list length bound: min(k, values a cost can take), 0 if k < 1
  std::uint64_t rank = 0;               // k, 0 if k < 1
  std::optional<std::uint64_t> walks;   // simple paths from node 1 within 1..n, of any end
  std::optional<std::uint64_t> routes;  // simple routes from node 1 to n
};

NetworkSize network_size(const Network& network);

// True when the named engine's limits (the definition's for a name not
// checked) let it answer a network of this size.
bool engine_admits(std::string_view engine, const NetworkSize& size);

// The answer of the first admitted engine, in the catalogue's order, that
// does not decline, or none.
std::optional<Answer> first_answer(const Network& network);

// Every admitted engine answers `network`; aborts with a report on any
// disagreement. `origin` (a recipe name, or empty) heads the report. Returns
// the agreed answer, or none when no engine answered.
std::optional<Answer> check_engines_agree(const Network& network, std::string_view origin);

// The whole weight matrix as program input: one triple per nonzero cell
// x <= y, node 0 and nodes above n included.
std::string full_input_text(const Network& network);

}  // namespace priced_routes
