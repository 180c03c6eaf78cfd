// MappedArray: a growable array of a trivially copyable type in an
// anonymous mapping of its own, for the frontier counter's layers.
//
// It grows by mremap: the kernel moves the pages instead of copying them,
// so a layer never needs room for two copies of itself while it grows (by
// an eighth, at least kGrowth bytes, at a time). A layer being read is
// unmapped from the front as it is read (release_below), so that it shrinks
// while the next grows. Every byte mapped is asked of a SharedBudget first
// and given back when unmapped.
//
// Each array starts a cache line of its own (kCacheLine), as do the other
// per-thread parts of the counter, so that threads do not share the lines
// they write.
//
// Past kHugeFrom bytes an array grows in whole huge pages (kHugePage) and
// asks the kernel for them over its whole mapping: a layer of a few hundred
// megabytes then faults in 2 MiB at a time instead of 4 KiB, and its random
// reads miss the TLB far less. With the tagged index (shard_table.h), a
// count of random 28 --edges 105 on one thread took 17.7 s instead of 35.3,
// 2.2 s of it in the kernel instead of 7.0.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "kit/memory_budget.h"

namespace priced_routes {

inline constexpr std::size_t kCacheLine = 64;

// The huge page size of x86-64 and of most arm64 kernels, and the size
// past which an array grows in them.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
inline constexpr std::size_t kHugeFrom = 4 * kHugePage;

// Asks the kernel for huge pages over the whole huge pages within
// [data, data + bytes) of memory this program does not remap, where it
// gives them on request only; a hint, whose refusal changes nothing.
inline void advise_huge_pages(void* data, std::size_t bytes) {
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) / kHugePage * kHugePage;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / kHugePage * kHugePage;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

template <class T>
class alignas(kCacheLine) MappedArray {
 public:
  MappedArray() = default;
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;
  ~MappedArray() { unmap(); }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return bytes_ / sizeof(T); }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T* data() const { return data_; }
  T* data() { return data_; }

  // Appends `value`, growing when full (cheap: nothing is copied); false
  // when the budget or the kernel does not allow it.
  bool push_back(const T& value, SharedBudget& budget) {
    if (size_ == capacity() && !grow(budget)) return false;
    data_[size_++] = value;
    return true;
  }

  // `count` elements, to be written over: mapped anew, or grown or shrunk to
  // the pages they need, so that what a mapping held (zeros where fresh)
  // is what they hold. False, with nothing changed, when the budget or the
  // kernel does not allow it. Only when nothing was released below.
  bool resize_for_overwrite(std::size_t count, SharedBudget& budget) {
    assert(dropped_ == 0);
    const std::size_t unit = count * sizeof(T) >= kHugeFrom ? kHugePage : page_bytes();
    const std::size_t bytes = (count * sizeof(T) + unit - 1) / unit * unit;
    if (bytes == 0) {
      release(budget);
    } else if (bytes != bytes_ && !remap(bytes, budget)) {
      return false;
    }
    size_ = count;
    return true;
  }

  // Whether some of it is unmapped already (release_below).
  bool partly_released() const { return dropped_ != 0; }

  // Empty, keeping its mapping for the next layer: unmapping and mapping
  // again each step would fault every page in anew. Only when nothing was
  // released below.
  void clear() {
    assert(dropped_ == 0);
    size_ = 0;
  }

  // The elements below `count` will not be read again: the whole pages
  // under them are unmapped, once they come to kReleaseBytes.
  void release_below(std::size_t count, SharedBudget& budget) {
    const std::size_t page = page_bytes();
    const std::size_t below = std::min(bytes_, count * sizeof(T) / page * page);
    if (below < dropped_ + kReleaseBytes) return;
    munmap(reinterpret_cast<char*>(data_) + dropped_, below - dropped_);
    budget.release(below - dropped_);
    dropped_ = below;
  }

  void swap(MappedArray& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
    std::swap(dropped_, other.dropped_);
  }

  // Unmapped whole, its bytes given back to `budget`.
  void release(SharedBudget& budget) {
    budget.release(bytes_ - dropped_);
    unmap();
  }

 private:
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr std::size_t kGrowth = std::size_t{1} << 20;        // bytes added at least
  static constexpr std::size_t kReleaseBytes = std::size_t{8} << 20;  // bytes unmapped at once at least

  static std::size_t page_bytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

  bool grow(SharedBudget& budget) {
    assert(dropped_ == 0);
    const std::size_t unit = bytes_ >= kHugeFrom ? kHugePage : page_bytes();
    return remap((bytes_ + std::max(bytes_ / 8, kGrowth) + unit - 1) / unit * unit, budget);
  }

  // The mapping made `bytes` long (not 0), a whole number of pages, asked
  // of or given back to `budget`; false, with nothing changed, when either
  // refuses.
  bool remap(std::size_t bytes, SharedBudget& budget) {
    if (bytes > bytes_ && !budget.grow(bytes - bytes_)) return false;
    void* moved = data_ == nullptr ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : mremap(data_, bytes_, bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
      if (bytes > bytes_) budget.release(bytes - bytes_);
      return false;
    }
    if (bytes < bytes_) budget.release(bytes_ - bytes);
    data_ = static_cast<T*>(moved);
    bytes_ = bytes;
    // The whole mapping, never a part: a part would split it in two, and
    // mremap moves one mapping only.
    if (bytes_ >= kHugeFrom) madvise(data_, bytes_, MADV_HUGEPAGE);
    return true;
  }

  void unmap() {
    if (data_ != nullptr && bytes_ > dropped_) munmap(reinterpret_cast<char*>(data_) + dropped_, bytes_ - dropped_);
    data_ = nullptr;
    size_ = 0;
    bytes_ = 0;
    dropped_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t bytes_ = 0;    // mapped, from data_
  std::size_t dropped_ = 0;  // unmapped again at the start, a whole number of pages
};

}  // namespace priced_routes
