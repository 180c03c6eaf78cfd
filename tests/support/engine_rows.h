// The engines under test, each with the oracle it is checked against on
// random networks: every row of the engine catalogue that gives the whole
// answer alone (engine_catalogue.h), the definition against an independent
// brute force, every faster engine against the definition; and a variant
// with options that force a rare path.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "choice/engine_catalogue.h"
#include "choice/engine_registry.h"

namespace priced_routes {

struct EngineRow {
  std::string name;
  EngineFunction engine;
  std::function<Answer(const Network&)> oracle;
};

const std::vector<EngineRow>& engine_rows();

inline std::ostream& operator<<(std::ostream& out, const EngineRow& row) { return out << row.name; }
inline std::ostream& operator<<(std::ostream& out, const NamedCounter& row) { return out << row.name; }

}  // namespace priced_routes
