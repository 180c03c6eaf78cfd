// Layer pair: the two live layers of a pass of the subset engine that keeps
// one value per state or payload (the count and the cheapest pass): the one
// read and the one being written. Every value of a layer is written by the
// pass, so a layer is not filled first, and the buffer of the layer read
// last is written again where it is large enough (as the layers shrink), so
// that its pages are not faulted in anew.
//
// A layer of a few megabytes or more is aligned to 2 MiB and asked to be
// backed by huge pages (madvise, where transparent huge pages are on
// request), so that the threads writing a fresh layer fault a page per 2 MiB
// rather than per 4 KiB: with small pages, faults took a tenth of a count
// pass, and contended between threads. Each new buffer is asked of a
// MemoryBudget first.
//
// Tested through the engine's budget tests (tests/subsets/subset_engine_test.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

#include "kit/memory_budget.h"

namespace priced_routes {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct FreeLayer {
  void operator()(void* buffer) const { std::free(buffer); }
};

template <class Value>
using LayerBuffer = std::unique_ptr<Value[], FreeLayer>;

// Room for `size` values (trivial types, written before they are read), or
// a std::bad_alloc.
template <class Value>
LayerBuffer<Value> layer_buffer(std::size_t size) {
  static_assert(std::is_trivially_default_constructible_v<Value> && std::is_trivially_destructible_v<Value>);
  const std::size_t bytes = size * sizeof(Value);
  if (bytes < 2 * kHugePage) {
    void* buffer = std::malloc(std::max<std::size_t>(bytes, 1));
    if (buffer == nullptr) throw std::bad_alloc();
    return LayerBuffer<Value>(static_cast<Value*>(buffer));
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* buffer = std::aligned_alloc(kHugePage, rounded);
  if (buffer == nullptr) throw std::bad_alloc();
  madvise(buffer, rounded, MADV_HUGEPAGE);  // a request: without huge pages the layer works as well
  return LayerBuffer<Value>(static_cast<Value*>(buffer));
}

template <class Value>
struct LayerPair {
  LayerBuffer<Value> read;
  LayerBuffer<Value> next;
  std::size_t read_capacity = 0;
  std::size_t next_capacity = 0;

  // Reads the layer just written, and makes room for `size` values of the
  // next one, if the budget allows it on top of `held()`, the bytes of every
  // pair; 0 for none.
  template <class Held>
  bool advance(std::size_t size, MemoryBudget& budget, const Held& held) {
    std::swap(read, next);
    std::swap(read_capacity, next_capacity);
    if (size != 0 && size <= next_capacity) return true;
    next.reset();
    next_capacity = 0;
    if (size == 0) return true;
    if (!budget.allows(held() + size * sizeof(Value))) return false;
    next = layer_buffer<Value>(size);
    next_capacity = size;
    return true;
  }
  void clear() { *this = LayerPair(); }
  std::size_t bytes() const { return (read_capacity + next_capacity) * sizeof(Value); }
};

}  // namespace priced_routes
