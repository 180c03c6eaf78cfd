// The threads an answer may use: the CPUs this process may run on, and the
// one cap on the threads any engine takes, whatever it is asked for.
#pragma once

namespace priced_routes {

// The most threads one answer uses.
inline constexpr unsigned kMaxThreads = 32;

// The CPUs this process may run on (its affinity mask, so `taskset -c 0`
// gives one), at least 1.
unsigned usable_cpus();

// The threads to run on when `asked` for (0: usable_cpus()), from 1 to kMaxThreads.
unsigned threads_to_use(unsigned asked);

}  // namespace priced_routes
