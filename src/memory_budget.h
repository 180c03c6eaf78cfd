// MemoryBudget: a ceiling on the bytes an engine holds, and the peak it met.
//
// The engine counts what it holds itself (the capacities of its arrays) and
// asks before every growth whether the grown total still fits, so it can
// decline before it allocates past the ceiling. A store that grows is copied
// into its new buffer while the old one is still alive, so both count.
// Tested in tests/memory_budget_test.cpp and through the counting engines'
// budget tests.
#pragma once

#include <algorithm>
#include <cstddef>

namespace priced_routes {

// What the counting engines may hold unless told otherwise: 1.5 GiB, so that
// the program stays under 2 GB with everything else it holds.
inline constexpr std::size_t kDefaultMemoryBudget = std::size_t{1536} << 20;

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

}  // namespace priced_routes
