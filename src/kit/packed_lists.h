// PackedLists: the cost lists of one layer of states, end to end in one
// array, with where each begins.
//
//   starts:   0         3     5  5           9
//   entries:  [a  b  c ][d  e ][][f  g  h  i ]
//              list 0    list 1 2  list 3
//
// One allocation however many lists, and each list is contiguous, so a merge
// reads it as a span and writes the next list straight at end(). The entries
// it grows by are left uninitialised for the merges to write into. Growth is
// asked of a MemoryBudget (memory_budget.h), so an engine declines before it
// allocates past it. Tested in tests/kit/memory_budget_test.cpp and through
// the counting engines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "kit/memory_budget.h"
#include "model/cost_list.h"

namespace priced_routes {

class PackedLists {
 public:
  PackedLists() : starts_{0} {}

  // No lists; the capacity stays.
  void clear() {
    starts_.assign(1, 0);
    entries_.clear();
  }

  std::size_t size() const { return starts_.size() - 1; }
  std::size_t entries() const { return entries_.size(); }
  std::span<const CostCount> operator[](std::size_t list) const {
    return entries_.slice(starts_[list], starts_[list + 1]);
  }
  std::size_t bytes() const {
    return starts_.capacity() * sizeof(std::size_t) + entries_.capacity() * sizeof(CostCount);
  }

  // Room for `lists` more lists holding `entries` more entries in all, if
  // the budget allows the growth on top of `held()`, the bytes the caller
  // holds in all (these lists included).
  template <class Held>
  bool reserve(std::size_t lists, std::size_t entries, MemoryBudget& budget, const Held& held) {
    return reserve_within(starts_, lists, budget, held) && reserve_within(entries_, entries, budget, held);
  }

  // The next list: its entries written from end() on (within the room
  // reserved), then closed with their number.
  CostCount* end() { return entries_.end(); }
  void close(std::size_t written) {
    entries_.grow(written);
    starts_.push_back(entries_.size());
  }
  // The next list as a copy of `list` (within the room reserved).
  void append(std::span<const CostCount> list) {
    std::copy(list.begin(), list.end(), end());
    close(list.size());
  }

 private:
  // A growable array that leaves what it grows by uninitialised.
  class Entries {
   public:
    using value_type = CostCount;
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }
    void reserve(std::size_t capacity) {
      if (capacity <= capacity_) return;
      auto fresh = std::make_unique_for_overwrite<CostCount[]>(capacity);
      std::copy(data_.get(), data_.get() + size_, fresh.get());
      data_ = std::move(fresh);
      capacity_ = capacity;
    }
    CostCount* end() { return data_.get() + size_; }
    void grow(std::size_t entries) { size_ += entries; }
    std::span<const CostCount> slice(std::size_t begin, std::size_t end) const {
      return {data_.get() + begin, end - begin};
    }

   private:
    std::unique_ptr<CostCount[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  std::vector<std::size_t> starts_;  // one more than there are lists; starts_[0] = 0
  Entries entries_;
};

}  // namespace priced_routes
