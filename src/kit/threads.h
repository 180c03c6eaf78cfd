// The threads an answer may use: the CPUs this process may run on, and the
// one cap on the threads any engine takes, whatever it is asked for; and
// the short spin with which a thread waits before it sleeps.
#pragma once

namespace priced_routes {

// The most threads one answer uses.
inline constexpr unsigned kMaxThreads = 32;

// The CPUs this process may run on (its affinity mask, so `taskset -c 0`
// gives one), at least 1.
unsigned usable_cpus();

// The threads to run on when `asked` for (0: usable_cpus()), from 1 to kMaxThreads.
unsigned threads_to_use(unsigned asked);

// How long a thread that waits for another spins before it sleeps: pauses
// of about 40 ns, some 100 microseconds in all. A wait that ends within it
// costs no sleep and no wake.
inline constexpr int kSpinPauses = 2500;

// Spins until `ready()` or kSpinPauses pauses have passed; whether it is ready.
template <class Ready>
bool spin_until(const Ready& ready) {
  for (int spin = 0; spin < kSpinPauses; ++spin) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return ready();
}

}  // namespace priced_routes
