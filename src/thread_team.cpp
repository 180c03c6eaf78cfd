#include "thread_team.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace priced_routes {

ThreadTeam::ThreadTeam(unsigned threads) : size_(std::clamp(threads, 1u, kMaxTeamThreads)) {}

ThreadTeam::~ThreadTeam() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ThreadTeam::start() {
  threads_.reserve(size_ - 1);
  for (unsigned index = 1; index < size_; ++index) threads_.emplace_back([this, index] { serve(index); });
}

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

void ThreadTeam::serve(unsigned index) {
  std::uint64_t seen = 0;
  for (;;) {
    spin_until([&] { return stopping_ || generation_.load(std::memory_order_acquire) != seen; });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    const std::function<void(unsigned)>* work = work_;
    const bool mine = index < parts_;
    lock.unlock();
    std::exception_ptr failure;
    if (mine) {
      try {
        (*work)(index);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    if (--running_ == 0) finished_.notify_one();
  }
}

void ThreadTeam::run(unsigned parts, const std::function<void(unsigned)>& work) {
  assert(parts >= 1 && parts <= size_);
  if (parts == 1) {
    work(0);
    return;
  }
  if (threads_.empty()) start();
  {
    const std::lock_guard lock(mutex_);
    work_ = &work;
    parts_ = parts;
    running_ = size_ - 1;
    ++generation_;
  }
  wake_.notify_all();
  std::exception_ptr failure;
  try {
    work(0);
  } catch (...) {
    failure = std::current_exception();
  }
  spin_until([&] { return running_.load(std::memory_order_acquire) == 0; });
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return running_ == 0; });
  if (!failure) failure = failure_;
  failure_ = nullptr;
  work_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

void ThreadTeam::share(unsigned threads, std::size_t items,
                       const std::function<void(unsigned, std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  run(threads, [&](unsigned thread) {
    for (std::size_t item = next.fetch_add(1, std::memory_order_relaxed); item < items;
         item = next.fetch_add(1, std::memory_order_relaxed)) {
      work(thread, item);
    }
  });
}

}  // namespace priced_routes
