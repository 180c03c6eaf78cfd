// Every engine that answers the question, by name, for the tests, the
// fuzzer and the benchmarks. Each entry takes the network as read, prepares
// it (prepared_network.h) and asks its engine the network's own rank; it
// returns the answer, or none when the engine declines the network (too
// large for its method or its memory budget). The program's own choice
// among them is in solver.h.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "answer.h"
#include "network.h"

namespace priced_routes {

using EngineFunction = std::optional<Answer> (*)(const Network&);

struct NamedEngine {
  std::string_view name;
  EngineFunction answer;
};

// The definition first, then every faster engine, then the program's choice.
const std::vector<NamedEngine>& all_engines();

}  // namespace priced_routes
