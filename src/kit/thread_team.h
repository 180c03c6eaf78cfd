// ThreadTeam: a fixed number of threads that share one list of work items
// at a time, each thread with its own index, as the layers of a dynamic
// programme are run one after the other. Threads that grow stores of their
// own do it within one SharedBudget, each through its Grant (memory_budget.h).
//
// The threads are started at the first run that wants more than one and
// wait between runs, first spinning a little (spin_until, kit/threads.h:
// the next run of a layered programme comes soon), then asleep, so a run costs
// microseconds, not a thread's start; work that is small enough runs on the
// caller alone and starts none. Each thread has a stack of kTeamThreadStack
// (memory_budget.h), not the default. A thread that cannot be started (no memory
// for its stack, say) leaves its share to the threads that did start. An
// exception thrown by the work (no memory, say) is caught on its thread and
// thrown again by share() on the caller, once every item is done.
//
// Tested in tests/kit/thread_team_test.cpp, and through the frontier engine
// (tests/frontier/frontier_engine_test.cpp runs it on one thread and on
// several, forcing the threads on every layer) and the subset engine's layer
// runner (tests/subsets/layer_runner_test.cpp).
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "kit/threads.h"

namespace priced_routes {

class ThreadTeam {
 public:
  // A team of `threads` (at least 1, at most kMaxThreads), the caller
  // counted as the first.
  explicit ThreadTeam(unsigned threads);
  ~ThreadTeam();
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  unsigned size() const { return size_; }

  // The threads that run the team's work, the caller among them: size(),
  // or fewer where some could not be started. Starts them if not yet done,
  // for work that needs its threads to run at once (one waits for the others).
  unsigned running();

  // work(thread, item) for every item in 0..items-1 on up to `threads`
  // threads (at most size()), the caller as thread 0: each item is taken
  // by the next thread free, so a thread that is slow or not scheduled
  // holds up the rest little, and one that wakes only after the items are
  // gone is not waited for. Returns when every item is done; thread indices
  // are unique among the calls running at once, so they may pick per-thread
  // working space. One item, or one thread, runs on the caller alone.
  void share(unsigned threads, std::size_t items, const std::function<void(unsigned, std::size_t)>& work);

 private:
  void start();
  void serve(unsigned index);
  static void* serve_thread(void* start);
  void take_items(unsigned thread, const std::function<void(unsigned, std::size_t)>& work);

  unsigned size_;
  bool started_ = false;  // start() has run: the threads that could be started have been
  std::vector<pthread_t> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // The run. A helper joins it by counting itself in `active_`, then
  // finding it still of the generation it woke for; the caller closes it,
  // moving the generation on once more, then waits for `active_` to fall
  // to 0. So joining takes no lock, and a helper that wakes late finds it
  // closed. Opening and closing are one counter, odd while a run is open:
  // with a flag beside it, a helper that saw a run's generation before its
  // flag went up took it for closed, and slept through the run.
  std::atomic<const std::function<void(unsigned, std::size_t)>*> work_ = nullptr;
  std::atomic<std::size_t> items_ = 0;
  std::atomic<unsigned> wanted_ = 0;            // threads 0..wanted_-1 take part
  std::atomic<unsigned> active_ = 0;            // helpers that have joined and not left
  std::atomic<std::uint64_t> generation_ = 0;   // two more per run, odd while open; opened under the lock, for sleepers
  unsigned sleepers_ = 0;                       // helpers asleep on wake_; under the lock
  std::atomic<bool> stopping_ = false;
  std::atomic<std::size_t> next_item_ = 0;      // the next item to take
  std::atomic<std::size_t> done_items_ = 0;
  std::exception_ptr failure_;
};

}  // namespace priced_routes
