/*
 * Takes the CPU count from the affinity mask, else from the hardware, as the default number of
 * threads.
 */
#include "kit/threads.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace priced_routes {

unsigned usable_cpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    const int count = CPU_COUNT(&cpus);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);  // more CPUs than a cpu_set_t holds, say
}

// A request may exceed the CPUs: 8 on 2 CPUs stays 8, while 100 becomes 32.
unsigned threads_to_use(unsigned asked) { return std::clamp(asked != 0 ? asked : usable_cpus(), 1u, kMaxThreads); }

}  // namespace priced_routes
