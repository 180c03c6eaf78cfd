// Every engine that answers the question, by name, for the tests, the
// fuzzer and the benchmarks: the rows of the catalogue (engine_catalogue.h)
// that run alone, in its order. Each entry takes the network as read,
// prepares it (prepared_network.h) and asks its engine the network's own
// rank; it returns the answer, or none when the engine declines the network
// (too large for its method or its memory budget). The program's own choice
// among them is in solver.h.
//
// Counters are the engines that give only the number of priced routes (the
// count depends on which pairs are joined, never on the weights or the
// rank), and those that give both, asked for no rank; they have a table of
// their own, checked on counts alone.
#pragma once

#include <string_view>
#include <vector>

#include "choice/engine_catalogue.h"

namespace priced_routes {

struct NamedEngine {
  std::string_view name;
  EngineFunction answer;
};

// The definition first, then every faster engine, then the program's choice.
const std::vector<NamedEngine>& all_engines();

struct NamedCounter {
  std::string_view name;
  CountFunction count;
};

// Every engine that counts, including those above asked for no rank.
const std::vector<NamedCounter>& all_counters();

}  // namespace priced_routes
