// The program's answer to a network: the engine it trusts by default.
#pragma once

#include "answer.h"
#include "network.h"

Answer answer_question(const Network& network);
