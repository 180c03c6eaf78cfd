#include "solver.h"

#include "listing_engine.h"

Answer answer_question(const Network& network) { return listing_answer(network); }
