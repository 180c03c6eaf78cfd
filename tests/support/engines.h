// Every engine that answers the question, each with the oracle it is checked
// against on random networks: the definition against an independent brute
// force, every faster engine against the definition.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "answer.h"
#include "network.h"

using EngineFunction = std::function<Answer(const Network&)>;

struct EngineRow {
  std::string name;
  EngineFunction engine;
  EngineFunction oracle;
};

const std::vector<EngineRow>& engine_rows();

inline std::ostream& operator<<(std::ostream& out, const EngineRow& row) { return out << row.name; }
