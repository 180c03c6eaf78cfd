/*
 * Sorts a copy of v after definition_answer has run on the network with rank 0.
 */
#include "definition_costs.h"

#include <algorithm>

#include "model/definition.h"

namespace priced_routes {

std::vector<Cost> definition_costs(Network network) {
  network.k = 0;
  definition_answer(network);
  std::vector<Cost> costs = v;
  std::sort(costs.begin(), costs.end());
  return costs;
}

}  // namespace priced_routes
