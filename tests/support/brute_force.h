// An independent oracle: every ordering of every set of inner nodes is tried
// as a route 1 -> ... -> n, and each route is priced once per edge.
//
// Shares no code with the engines but the Answer type. Only for tiny
// networks: the work is the sum over inner-node sets S of |S|! * |S|.
#pragma once

#include "model/answer.h"
#include "model/network.h"

namespace priced_routes {

Answer brute_force_answer(const Network& network);

}  // namespace priced_routes
