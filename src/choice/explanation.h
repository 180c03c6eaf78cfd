// How a choice went (solver.h): what the network came to, why the engines
// that answered did, and how long each stage took. --explain prints it
// (app/command_line.cpp); the race (race.h) writes its reasons.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "choice/engine_catalogue.h"

namespace priced_routes {

struct Explanation {
  int edges = 0;                          // the network's edges among nodes 1..n
  int edges_kept = 0;                     // those on its route blocks
  std::optional<int> frontier_width{};    // none when listing answered before the plan was made
  int inner_nodes = 0;
  unsigned threads = 0;                   // what the engines were given
  int ranks = 0;                          // the ranks of the job that spreading engines shared; 0: no job (the plain program)
  std::size_t memory_budget = 0;          // what the counting engines were given, in bytes
  WalkRates rates{};                      // what the walks' estimates read, measured by quick listing or not
  // The rates the other estimates weighed read (where they tell one), each
  // engine once, in the order weighed: measured here or the constants.
  std::vector<std::pair<Engine, EstimateRate>> engine_rates{};
  Engine counted_by = Engine::none;       // the engine that gave the count
  std::string reason;                     // short phrases, "; " between them
  double prepare_ms = 0;                  // route blocks and frontier plan
  double quick_listing_ms = 0;
  double counting_ms = 0;                 // the count, races included
  double answering_ms = 0;                // the k-th cost, races included
};

// Milliseconds since the last lap, for the explanation's stages.
class Stopwatch {
 public:
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace priced_routes
