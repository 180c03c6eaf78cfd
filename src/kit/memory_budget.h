// MemoryBudget: a ceiling on the bytes an engine holds, and the peak it met;
// the ceiling that follows what this process may use; and SharedBudget with
// its Grants, one MemoryBudget shared by threads that grow stores of their
// own, each thread asking under a lock only when it outgrows its grant.
//
// The engine counts what it holds itself (the capacities of its arrays) and
// asks before every growth whether the grown total still fits, so it can
// decline before it allocates past the ceiling. A store that grows is copied
// into its new buffer while the old one is still alive, so both count.
// The process's ceiling is the least of kDefaultMemoryBudget and three
// quarters of each limit on this process, less what it holds of that limit
// already: its address-space limit (RLIMIT_AS, less its mapped size and the
// stacks of the threads it is about to start), its cgroup's memory limit and
// the machine's physical memory (each less its resident size). The quarter
// left over is for what the engines do not count: the allocator's slack, the
// stack, the libraries. Within it an engine declines instead of failing to
// allocate, and the program falls back on a method that needs less.
//
// Tested in tests/kit/memory_budget_test.cpp and through the counting
// engines' budget tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>

namespace priced_routes {

// What the counting engines may hold unless told otherwise: 1.5 GiB, so that
// the program stays under 2 GB with everything else it holds.
inline constexpr std::size_t kDefaultMemoryBudget = std::size_t{1536} << 20;

// The stack each thread of a ThreadTeam maps. The engines' deepest recursion
// is a frame or two a node of a route (49 nodes at most) and their largest
// locals some tens of kilobytes, so 2 MiB is ample even with a sanitizer's
// larger frames; the 8 MiB a thread gets by default would take 120 MiB of an
// address-space limit for 15 threads, all but unused.
inline constexpr std::size_t kTeamThreadStack = std::size_t{2} << 20;

// What limits the memory of a process, in bytes; none where nothing does.
struct MemoryLimits {
  std::optional<std::size_t> address_space{};  // RLIMIT_AS
  std::optional<std::size_t> cgroup{};         // the least memory limit of its cgroup and the cgroups above
  std::optional<std::size_t> physical{};       // the machine's memory
  std::size_t mapped = 0;                      // its address space in use now
  std::size_t thread_stack = 0;                // the address space each thread it starts maps for its stack (kTeamThreadStack)
  std::size_t resident = 0;                    // its memory resident now
};

// This process's address-space limit (RLIMIT_AS), or none; one system call.
std::optional<std::size_t> address_space_limit();

// The limits on this process now, from getrlimit, /proc/self/cgroup with the
// cgroup files (v2 memory.max, v1 memory.limit_in_bytes), /proc/self/statm
// and sysconf. Any that cannot be read counts as none.
MemoryLimits this_process_memory_limits();

// Of `wanted` threads to start besides the caller, those whose stacks fit:
// under an address-space limit only as many as leave half of it to the rest
// of the process (each maps a whole stack of it, and a process whose stacks
// took the last of its address space could allocate nothing more); all of
// them elsewhere. ThreadTeam starts no more.
unsigned helper_threads_within(const MemoryLimits& limits, unsigned wanted);

// `ceiling` (by default kDefaultMemoryBudget), or less as the limits say (the
// rule above), for a process about to run on `threads` threads (the caller
// among them): the stacks of the helpers that fit come out of the
// address-space limit's share.
std::size_t memory_budget_within(const MemoryLimits& limits, std::size_t ceiling = kDefaultMemoryBudget,
                                 unsigned threads = 0);

// A cgroup memory limit file's text: "max" (v2) or a byte count at or above
// 2^62 (v1's way of saying none) is none, as is text that is not a number.
std::optional<std::size_t> parse_cgroup_memory_limit(std::string_view text);

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}

  // Whether holding `bytes` in all fits; records the peak either way.
  bool allows(std::size_t bytes) {
    peak_ = std::max(peak_, bytes);
    return bytes <= limit_;
  }

  std::size_t peak() const { return peak_; }

 private:
  std::size_t limit_;
  std::size_t peak_ = 0;
};

// Makes room for `more` elements in `store` (anything with size, capacity,
// reserve and value_type), at least doubling it, if the bytes held now
// (`held()`, asked only when the store must grow) plus the new buffer fit.
template <class Store, class Held>
bool reserve_within(Store& store, std::size_t more, MemoryBudget& budget, const Held& held) {
  const std::size_t wanted = store.size() + more;
  if (wanted <= store.capacity()) return true;
  const std::size_t capacity = std::max({wanted, 2 * store.capacity(), std::size_t{64}});
  if (!budget.allows(held() + capacity * sizeof(typename Store::value_type))) return false;
  store.reserve(capacity);
  return true;
}

// The bytes several threads hold together within one budget, each growth
// and release under a lock (growth being rare), for engines whose threads
// grow stores of their own.
class SharedBudget {
 public:
  explicit SharedBudget(MemoryBudget& budget) : budget_(budget) {}

  // False, and nothing held, when `bytes` more would pass the budget.
  bool grow(std::size_t bytes) { return regrant(0, bytes); }
  void release(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  // Whether `from` of the bytes held may become `to`; if so they do.
  bool regrant(std::size_t from, std::size_t to) {
    const std::lock_guard lock(mutex_);
    const std::size_t total = held_ - from + to;
    if (!budget_.allows(total)) return false;
    held_ = total;
    return true;
  }
  // Everything held now.
  std::size_t held() {
    const std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  std::mutex mutex_;
  MemoryBudget& budget_;
  std::size_t held_ = 0;
};

// One thread's share of a SharedBudget: the bytes it may hold without
// asking again. About to grow past it, the thread asks under the lock for a
// grant as large as it then needs, so every growth is asked of the one
// MemoryBudget before it happens, and no store's step takes the lock.
class Grant {
 public:
  explicit Grant(SharedBudget& shared) : shared_(shared) {}

  std::size_t bytes() const { return bytes_; }

  // Makes the grant `bytes`, if the budget allows.
  bool cover(std::size_t bytes) {
    if (bytes == bytes_) return true;
    if (!shared_.regrant(bytes_, bytes)) return false;
    bytes_ = bytes;
    return true;
  }

  // Runs grow(MemoryBudget&), growth that asks the budget it is given
  // before each step (as reserve_within), within the grant, widened to what
  // a step asks for when that is more; then narrows the grant to held(),
  // what is held after it. False when the shared budget refuses.
  template <class Grow, class Held>
  bool grow(const Grow& grow, const Held& held) {
    for (bool widened = false;; widened = true) {
      MemoryBudget within(bytes_);
      if (grow(within)) return !widened || cover(held());
      if (within.peak() <= bytes_ || !cover(within.peak())) return false;
    }
  }

 private:
  SharedBudget& shared_;
  std::size_t bytes_ = 0;
};

// reserve_within for a store of the holder of `grant`, which holds
// `held()` bytes (its stores' capacities, `store`'s among them).
template <class Store, class Held>
bool reserve_within(Store& store, std::size_t more, Grant& grant, const Held& held) {
  if (store.size() + more <= store.capacity()) return true;
  return grant.grow([&](MemoryBudget& within) { return reserve_within(store, more, within, held); }, held);
}

}  // namespace priced_routes
