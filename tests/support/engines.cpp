/*
 * Pairs two engines with their oracles in a table built once, on the first call.
 */
#include "engines.h"

#include "brute_force.h"
#include "definition.h"
#include "solver.h"

const std::vector<EngineRow>& engine_rows() {
  static const std::vector<EngineRow> rows = {
      {"definition", definition_answer, brute_force_answer},
      {"default", answer_question, definition_answer},
  };
  return rows;
}
