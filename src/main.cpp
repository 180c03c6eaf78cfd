// priced-routes: reads a network from standard input and prints how many
// priced routes lead from node 1 to node n and the k-th smallest cost.
#include <cstdio>
#include <variant>

#include "answer.h"
#include "reader.h"
#include "solver.h"

int main() {
  using namespace priced_routes;
  ByteSource input(stdin);
  ReadResult read = read_network(input);
  if (const auto* error = std::get_if<ReadError>(&read)) {
    std::fprintf(stderr, "priced-routes: %s\n", describe(*error).c_str());
    return 1;
  }
  const std::string report = format_answer(answer_question(std::get<Network>(read)));
  if (std::fputs(report.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "priced-routes: could not write the answer to standard output\n");
    return 1;
  }
  return 0;
}
