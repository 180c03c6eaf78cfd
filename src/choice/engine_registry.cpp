/*
 * Filters the catalogue's rows into two tables, each built once on its first call and kept in row
 * order for the rest of the run.
 */
#include "choice/engine_registry.h"

namespace priced_routes {

const std::vector<NamedEngine>& all_engines() {
  static const std::vector<NamedEngine> engines = [] {
    std::vector<NamedEngine> named;
    for (const CatalogueRow& row : engine_catalogue()) {
      // Both tests are needed: a caller can then invoke any entry's function without checking it
      // for null.
      if (!row.name.empty() && row.answer != nullptr) named.push_back({row.name, row.answer});
    }
    return named;
  }();
  return engines;
}

const std::vector<NamedCounter>& all_counters() {
  static const std::vector<NamedCounter> counters = [] {
    std::vector<NamedCounter> named;
    for (const CatalogueRow& row : engine_catalogue()) {
      if (!row.name.empty() && row.count != nullptr) named.push_back({row.name, row.count});
    }
    return named;
  }();
  return counters;
}

}  // namespace priced_routes
