// priced-routes: reads a network from FILE or standard input and prints how
// many priced routes lead from node 1 to node n and the k-th smallest cost.
// The flow is command_line.h's; here is only the last line of defence, so
// that nothing escapes unexplained: a failure is one line on standard error
// and exit status 1, and standard output holds nothing, since the answer is
// written only once it is complete. A failure on one of an engine's worker
// threads cannot reach main's catch: it ends in std::terminate, whose
// handler here tells it the same way and exits with status 1 rather than
// letting the process die by a signal.
//
// Under an address-space limit the allocator keeps to one arena: each arena
// of a thread reserves 64 MiB of address space, so that fifteen threads'
// arenas alone would take a limit of a gigabyte, out of sight of the
// engines' budget.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>

#include "app/command_line.h"
#include "app/filter.h"
#include "kit/memory_budget.h"
#include "model/network.h"

namespace {

// The one line for whatever failed; status 1.
int tell_failure(const std::exception_ptr& failure) {
  priced_routes::complain(stderr, priced_routes::kProgramName, priced_routes::failure_reason(failure));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace priced_routes;
  std::set_terminate([] { std::_Exit(tell_failure(std::current_exception())); });
  try {
    if (address_space_limit()) mallopt(M_ARENA_MAX, 1);
    const std::span<const char* const> arguments(argv, argc > 0 ? at(argc) : 0);
    return run_program(arguments.empty() ? arguments : arguments.subspan(1));
  } catch (...) {
    return tell_failure(std::current_exception());
  }
}
