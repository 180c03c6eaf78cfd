// The one thread pool: every item once, a worker's failure on the caller,
// and the work done when threads cannot be started.
#include "kit/thread_team.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "child_process.h"
#include "kit/memory_budget.h"
#include "kit/threads.h"

namespace priced_routes {

namespace {

// How often each of `items` items was run by share(threads, ...), over a few runs of one team.
std::vector<int> runs_of_each_item(ThreadTeam& team, unsigned threads, std::size_t items) {
  std::vector<std::atomic<int>> runs(items);
  for (int round = 0; round < 3; ++round) {
    team.share(threads, items, [&](unsigned thread, std::size_t item) {
      EXPECT_LT(thread, threads);
      runs[item].fetch_add(1);
    });
  }
  std::vector<int> counted;
  for (const auto& run : runs) counted.push_back(run.load());
  return counted;
}

TEST(ThreadTeam, RunsEveryItemOnce) {
  EXPECT_EQ(ThreadTeam(5).running(), 5u);
  struct Row {
    unsigned size, threads;
    std::size_t items;
  };
  for (const Row row : {Row{1, 1, 10}, Row{4, 4, 0}, Row{4, 4, 1}, Row{4, 2, 1000}, Row{8, 8, 5}, Row{32, 32, 4096}}) {
    SCOPED_TRACE(std::to_string(row.size) + " threads, " + std::to_string(row.items) + " items");
    ThreadTeam team(row.size);
    EXPECT_EQ(runs_of_each_item(team, row.threads, row.items), std::vector<int>(row.items, 3));
  }
}

TEST(ThreadTeam, HandsAWorkersFailureToTheCaller) {
  ThreadTeam team(4);
  std::atomic<int> done = 0;
  const auto failing = [&](unsigned, std::size_t item) {
    if (item == 37) throw std::length_error("item 37");
    done.fetch_add(1);
  };
  EXPECT_THROW(team.share(4, 200, failing), std::length_error);
  EXPECT_EQ(done.load(), 199);  // every other item still ran
  // The team is whole after a failure.
  EXPECT_EQ(runs_of_each_item(team, 4, 100), std::vector<int>(100, 3));
}

// Work whose items wait for one another, as a reporter waits for the
// walkers, needs every running thread in every run: a helper that woke for
// a run must not miss it, however soon after the last one it starts.
TEST(ThreadTeam, EveryRunningThreadJoinsEveryRun) {
  ThreadTeam team(4);
  const unsigned threads = team.running();
  std::atomic<int> missed = 0;
  int round = 0;
  for (; round < 2000 && missed.load() == 0; ++round) {
    std::atomic<unsigned> started = 0;
    team.share(threads, threads, [&](unsigned, std::size_t) {
      started.fetch_add(1);
      // Long enough for any thread to be scheduled: past it, one never came.
      const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (started.load() < threads) {
        if (std::chrono::steady_clock::now() > given_up) {
          ++missed;
          return;
        }
        std::this_thread::yield();
      }
    });
  }
  EXPECT_EQ(missed.load(), 0) << "in run " << round;
}

// Under an address-space limit that leaves no room for more threads' stacks,
// in a child so that the limit stays there, the threads that could start do
// the work. (Stacks the process freed before may be taken again without a
// new mapping, so a few threads may still start.)
TEST(ThreadTeam, DoesTheWorkWhenThreadsCannotStart) {
#ifdef PRICED_ROUTES_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer cannot run under a small RLIMIT_AS";
#endif
  const pid_t child = fork();
  if (child == 0) {
    ThreadTeam team(kMaxThreads);
    std::vector<std::atomic<int>> runs(5000);
    const std::size_t mapped = this_process_memory_limits().mapped;
    const rlimit limit{.rlim_cur = mapped + (std::size_t{2} << 20), .rlim_max = RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    const unsigned running = team.running();
    if (running >= kMaxThreads) _exit(6);  // 32 stacks of 8 MiB fit in no cache of freed ones
    try {
      team.share(kMaxThreads, runs.size(), [&](unsigned thread, std::size_t item) {
        if (thread >= running) _exit(3);
        runs[item].fetch_add(1);
      });
    } catch (...) {
      _exit(4);
    }
    for (const auto& run : runs) {
      if (run.load() != 1) _exit(5);
    }
    _exit(0);
  }
  EXPECT_EQ(exit_status_of(child), 0);
}

}  // namespace

}  // namespace priced_routes
