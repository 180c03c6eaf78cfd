// What the tests that run code in a child process share: whether the
// address sanitizer is built in, whose shadow memory cannot be mapped under
// a small address-space limit, and the wait for a child's exit status.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#if defined(__SANITIZE_ADDRESS__)
#define PRICED_ROUTES_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRICED_ROUTES_ADDRESS_SANITIZER 1
#endif
#endif

namespace priced_routes {

// The exit status of `child` once it has ended, or -1 where a signal ended it.
inline int exit_status_of(pid_t child) {
  int raw = 0;
  if (waitpid(child, &raw, 0) != child || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

}  // namespace priced_routes
