/*
 * Runs numbered work items on threads that stay alive between runs. share() stores the run in
 * atomics, opens it by making the generation odd, takes items itself, waits for the done count,
 * then closes the run and waits until no helper is inside. Helpers loop in serve() until the
 * destructor sets stopping_. One set of atomics describes the run, so calls of share() on one team
 * must not overlap.
 */
#include "kit/thread_team.h"
#include "kit/memory_budget.h"
#include "kit/threads.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace priced_routes {

namespace {

// The threads besides the caller that may start (memory_budget.h).
unsigned threads_that_fit(unsigned wanted) {
  if (!address_space_limit()) return wanted;  // the usual case, without reading the rest
  return helper_threads_within(this_process_memory_limits(), wanted);
}

// What a helper thread is started with: its team and its index, freed by the thread.
struct HelperStart {
  ThreadTeam* team;
  unsigned index;
};

}  // namespace

ThreadTeam::ThreadTeam(unsigned threads) : size_(std::clamp(threads, 1u, kMaxThreads)) {}

ThreadTeam::~ThreadTeam() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock, so that a helper between testing its condition and falling asleep cannot
    // miss the notify.
    stopping_ = true;
  }
  wake_.notify_all();
  for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
}

void* ThreadTeam::serve_thread(void* start) {
  const HelperStart helper = *static_cast<HelperStart*>(start);
  delete static_cast<HelperStart*>(start);
  helper.team->serve(helper.index);
  return nullptr;
}

void ThreadTeam::start() {
  // Set before anything can fail, so a failed start is not tried again at every run.
  started_ = true;
  const unsigned helpers = threads_that_fit(size_ - 1);
  // Reserved up front so that push_back cannot throw once a thread is running, which would leave
  // it unjoined.
  threads_.reserve(helpers);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_attr_setstacksize(&attributes, kTeamThreadStack);
  for (unsigned index = 1; index <= helpers; ++index) {
    // No thread now (no stack could be mapped, say): those that started take
    // every item, the caller among them, so the work is done all the same.
    auto* const start = new (std::nothrow) HelperStart{this, index};
    pthread_t thread{};
    if (start == nullptr) break;
    if (pthread_create(&thread, &attributes, &ThreadTeam::serve_thread, start) != 0) {
      delete start;
      break;
    }
    threads_.push_back(thread);
  }
  pthread_attr_destroy(&attributes);
}

unsigned ThreadTeam::running() {
  if (!started_) start();
  return static_cast<unsigned>(threads_.size()) + 1;
}

void ThreadTeam::take_items(unsigned thread, const std::function<void(unsigned, std::size_t)>& work) {
  const std::size_t items = items_.load(std::memory_order_acquire);
  // Each fetch_add hands out a different index, so no item runs twice; the counter ends past
  // `items`, once for each thread that finds nothing left.
  for (std::size_t item = next_item_.fetch_add(1, std::memory_order_relaxed); item < items;
       item = next_item_.fetch_add(1, std::memory_order_relaxed)) {
    try {
      work(thread, item);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    // Counted even when the work threw, or share() would wait forever for this item.
    done_items_.fetch_add(1, std::memory_order_acq_rel);
  }
}

void ThreadTeam::serve(unsigned index) {
  std::uint64_t seen = 0;
  for (;;) {
    const auto woken = [&] { return stopping_ || generation_.load(std::memory_order_acquire) != seen; };
    if (!spin_until(woken)) {
      std::unique_lock lock(mutex_);
      ++sleepers_;
      wake_.wait(lock, woken);
      --sleepers_;
    }
    if (stopping_) return;
    seen = generation_.load(std::memory_order_acquire);
    if (seen % 2 == 0 || index >= wanted_.load(std::memory_order_acquire)) continue;  // closed, or not wanted
    // Joining first and checking again after is what keeps `work` alive: either share() sees this
    // helper in active_ and waits, or the helper sees that the generation has moved on and takes
    // nothing. With weaker ordering each side could miss the other's write.
    active_.fetch_add(1, std::memory_order_seq_cst);
    if (generation_.load(std::memory_order_seq_cst) == seen) take_items(index, *work_.load(std::memory_order_acquire));
    active_.fetch_sub(1, std::memory_order_seq_cst);
  }
}

void ThreadTeam::share(unsigned threads, std::size_t items, const std::function<void(unsigned, std::size_t)>& work) {
  assert(threads >= 1 && threads <= size_);
  if (!started_ && threads > 1 && items > 1) start();
  if (threads == 1 || items <= 1) {
    for (std::size_t item = 0; item < items; ++item) work(0, item);
    return;
  }
  // All of the run is stored before the generation turns odd, since helpers read it once they see
  // the new generation.
  work_.store(&work, std::memory_order_release);
  items_.store(items, std::memory_order_release);
  next_item_.store(0, std::memory_order_release);
  done_items_.store(0, std::memory_order_release);
  wanted_.store(threads, std::memory_order_release);
  bool sleeping = false;
  {
    const std::lock_guard lock(mutex_);
    generation_.fetch_add(1, std::memory_order_seq_cst);  // odd: open
    // Under the lock a helper has either been counted as a sleeper or will see the new generation
    // before it sleeps, so with no sleepers the notify can be left out.
    sleeping = sleepers_ > 0;
  }
  if (sleeping) wake_.notify_all();
  take_items(0, work);
  const auto wait_until = [](const auto& ready) {
    while (!spin_until(ready)) std::this_thread::yield();
  };
  wait_until([&] { return done_items_.load(std::memory_order_acquire) == items; });
  // No thread joins once closed; those inside have no items left and leave.
  generation_.fetch_add(1, std::memory_order_seq_cst);  // even: closed
  // A helper still inside could otherwise take an item from the counter reset for the next run and
  // run it with this run's `work`.
  wait_until([&] { return active_.load(std::memory_order_seq_cst) == 0; });
  std::exception_ptr failure;
  {
    const std::lock_guard lock(mutex_);
    failure = failure_;
    failure_ = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace priced_routes
