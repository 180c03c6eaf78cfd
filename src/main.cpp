// priced-routes: reads a network from FILE or standard input and prints how
// many priced routes lead from node 1 to node n and the k-th smallest cost.
// The flow is command_line.h's; here is only the last line of defence, so
// that nothing escapes unexplained: a failure is one line on standard error
// and exit status 1, and standard output holds nothing, since the answer is
// written only once it is complete.
#include <cstdio>
#include <exception>
#include <new>
#include <span>

#include "command_line.h"
#include "network.h"

int main(int argc, char** argv) {
  using namespace priced_routes;
  try {
    const std::span<const char* const> arguments(argv, argc > 0 ? at(argc) : 0);
    return run_program(arguments.empty() ? arguments : arguments.subspan(1));
  } catch (const std::bad_alloc&) {
    std::fputs("priced-routes: out of memory\n", stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "priced-routes: %s\n", failure.what());
  } catch (...) {
    std::fputs("priced-routes: an unexpected failure\n", stderr);
  }
  return 1;
}
