/*
 * Hands out the numbered items of one job at a time to the calling thread and its helpers, which
 * draw them from an atomic counter. share() publishes the job under the mutex and raises
 * generation_, works as thread 0, then waits until the items are done and no helper is still
 * inside. Helpers start at the first job worth sharing; between jobs they spin briefly, then sleep
 * until the next one or the destructor.
 */
#include "thread_team.h"

#include <algorithm>
#include <cassert>

namespace priced_routes {

namespace {

// Spins until `ready()` or kSpins pauses have passed; whether it is ready.
template <class Ready>
bool spin_until(const Ready& ready) {
  for (int spin = 0; spin < ThreadTeam::kSpins; ++spin) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return ready();
}

}  // namespace

ThreadTeam::ThreadTeam(unsigned threads) : size_(std::clamp(threads, 1u, kMaxTeamThreads)) {}

ThreadTeam::~ThreadTeam() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock, so a helper between testing its condition and falling asleep cannot miss
    // the notification.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ThreadTeam::start() {
  threads_.reserve(size_ - 1);
  for (unsigned index = 1; index < size_; ++index) threads_.emplace_back([this, index] { serve(index); });
}

void ThreadTeam::take_items(unsigned thread, const std::function<void(unsigned, std::size_t)>& work) {
  for (std::size_t item = next_item_.fetch_add(1, std::memory_order_relaxed); item < items_;
       item = next_item_.fetch_add(1, std::memory_order_relaxed)) {
    try {
      work(thread, item);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      // The first exception is kept for share() to rethrow; the item still counts as done, or
      // share() would wait forever.
      if (!failure_) failure_ = std::current_exception();
    }
    done_items_.fetch_add(1, std::memory_order_acq_rel);
  }
}

void ThreadTeam::serve(unsigned index) {
  std::uint64_t seen = 0;
  for (;;) {
    spin_until([&] { return stopping_ || generation_.load(std::memory_order_acquire) != seen; });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    // A thread that wakes after the run has closed, or is not wanted, waits for the next.
    if (!open_ || index >= wanted_) continue;
    ++active_;
    const std::function<void(unsigned, std::size_t)>* work = work_;
    lock.unlock();
    take_items(index, *work);
    lock.lock();
    --active_;
    finished_.notify_one();
  }
}

void ThreadTeam::share(unsigned threads, std::size_t items, const std::function<void(unsigned, std::size_t)>& work) {
  assert(threads >= 1 && threads <= size_);
  // Run here, an exception leaves at once and skips the later items; in a shared run they still go
  // ahead.
  if (threads == 1 || items <= 1) {
    for (std::size_t item = 0; item < items; ++item) work(0, item);
    return;
  }
  if (threads_.empty()) start();
  {
    const std::lock_guard lock(mutex_);
    work_ = &work;
    items_ = items;
    next_item_ = 0;
    done_items_ = 0;
    wanted_ = threads;
    open_ = true;
    ++generation_;
  }
  wake_.notify_all();
  take_items(0, work);
  spin_until([&] { return done_items_.load(std::memory_order_acquire) == items; });
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return done_items_ == items; });
  // No thread joins once closed; those inside have no items left and leave.
  open_ = false;
  // A helper may have finished the last item and be about to draw another; if a new job reset the
  // counters before it left, it would run a new item with the old work.
  finished_.wait(lock, [&] { return active_ == 0; });
  work_ = nullptr;
  std::exception_ptr failure = failure_;
  failure_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace priced_routes
