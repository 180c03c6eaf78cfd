#include "engine_rows.h"

#include "brute_force.h"
#include "frontier/frontier_engine.h"
#include "model/definition.h"

namespace priced_routes {

const std::vector<EngineRow>& engine_rows() {
  static const std::vector<EngineRow> rows = [] {
    std::vector<EngineRow> all;
    for (const NamedEngine& engine : all_engines()) {
      const bool is_definition = engine.name == "definition";
      all.push_back({std::string(engine.name), engine.answer,
                     is_definition ? brute_force_answer : definition_answer});
    }
    // The frontier engine with every layer shared by three threads, which
    // the registry's row does only on layers larger than these networks'.
    all.push_back({"frontier_shared",
                   [](const Network& network) {
                     return frontier_answer(PreparedNetwork(network), network.k, {.threads = 3, .serial_states = 0});
                   },
                   definition_answer});
    return all;
  }();
  return rows;
}

}  // namespace priced_routes
