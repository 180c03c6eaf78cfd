#include "solver.h"

#include "definition.h"

Answer answer_question(const Network& network) { return definition_answer(network); }
