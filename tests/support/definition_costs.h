// Every priced cost of a network, sorted, from the definition: the answer
// for every rank at once, for engine tests that try many ranks.
#pragma once

#include <vector>

#include "model/network.h"

namespace priced_routes {

std::vector<Cost> definition_costs(Network network);

}  // namespace priced_routes
