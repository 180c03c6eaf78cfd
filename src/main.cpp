// priced-routes: reads a network from standard input and prints how many
// priced routes lead from node 1 to node n and the k-th smallest cost.
#include <optional>

#include "filter.h"
#include "solver.h"

int main() {
  using namespace priced_routes;
  return run_filter("priced-routes", [](const Network& network) -> std::optional<Answer> {
    return answer_question(network);
  });
}
