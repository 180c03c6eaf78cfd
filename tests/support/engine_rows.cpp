#include "engine_rows.h"

#include "brute_force.h"
#include "choice/engine_catalogue.h"
#include "frontier/frontier_engine.h"
#include "model/definition.h"

namespace priced_routes {

const std::vector<EngineRow>& engine_rows() {
  static const std::vector<EngineRow> rows = [] {
    std::vector<EngineRow> all;
    // Every engine of the catalogue that gives the whole answer alone.
    for (const CatalogueRow& row : engine_catalogue()) {
      if (row.name.empty() || row.answer == nullptr) continue;
      const bool is_definition = row.name == "definition";
      all.push_back({std::string(row.name), row.answer, is_definition ? brute_force_answer : definition_answer});
    }
    // The frontier engine with every layer shared by three threads, which
    // its catalogue row does only on layers larger than these networks'.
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
