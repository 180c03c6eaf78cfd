// Ranks played by threads, for testing engines that spread over a Job
// (kit/job.h) without a cluster: run_ranks(n, work) runs work(job) on n
// threads, each with its own rank of one job, and rethrows the first
// failure. A rank that fails breaks the job, so that the others' collective
// calls throw instead of waiting for it forever.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kit/job.h"

namespace priced_routes::testing {

class ThreadJobHub {
 public:
  explicit ThreadJobHub(int ranks)
      : words_(static_cast<std::size_t>(ranks)), boxes_(static_cast<std::size_t>(ranks)), ranks_(ranks) {}

  int ranks() const { return ranks_; }

  // Every rank deposits, all wait, every rank reads, all wait again (so that
  // no rank deposits for the next call while another still reads).
  template <class Deposit, class Read>
  void collective(Deposit deposit, Read read) {
    {
      std::lock_guard lock(mutex_);
      deposit();
    }
    meet();
    {
      std::lock_guard lock(mutex_);
      read();
    }
    meet();
  }

  void breaks() {
    std::lock_guard lock(mutex_);
    broken_ = true;
    arrived_.notify_all();
  }

  std::vector<std::vector<std::uint64_t>> words_;              // by rank: the words it gave
  std::vector<std::vector<std::vector<std::byte>>> boxes_;     // by rank: its outboxes

 private:
  void meet() {
    std::unique_lock lock(mutex_);
    if (broken_) throw std::runtime_error("a rank failed");
    const std::uint64_t generation = generation_;
    if (++waiting_ == ranks_) {
      waiting_ = 0;
      ++generation_;
      arrived_.notify_all();
      return;
    }
    arrived_.wait(lock, [&] { return broken_ || generation_ != generation; });
    if (broken_) throw std::runtime_error("a rank failed");
  }

  int ranks_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  int waiting_ = 0;
  std::uint64_t generation_ = 0;
  bool broken_ = false;
};

class ThreadJob final : public Job {
 public:
  ThreadJob(ThreadJobHub& hub, int rank) : hub_(hub), rank_(rank) {}

  int rank() const override { return rank_; }
  int ranks() const override { return hub_.ranks(); }

  void add_up(std::span<std::uint64_t> values) override {
    hub_.collective([&] { mine(hub_.words_).assign(values.begin(), values.end()); },
                    [&] {
                      for (std::size_t i = 0; i < values.size(); ++i) {
                        std::uint64_t sum = 0;
                        for (const auto& words : hub_.words_) sum += words.at(i);
                        values[i] = sum;
                      }
                    });
  }

  bool any(bool flag) override { return largest(flag ? 1 : 0) != 0; }

  std::uint64_t largest(std::uint64_t value) override {
    std::uint64_t most = 0;
    hub_.collective([&] { mine(hub_.words_).assign(1, value); },
                    [&] {
                      for (const auto& words : hub_.words_) most = std::max(most, words.at(0));
                    });
    return most;
  }

  void broadcast(std::vector<std::byte>& bytes) override {
    hub_.collective([&] { mine(hub_.boxes_).assign(1, bytes); }, [&] { bytes = hub_.boxes_.at(0).at(0); });
  }

  std::vector<std::vector<std::byte>> exchange(const std::vector<std::vector<std::byte>>& outboxes) override {
    if (outboxes.size() != static_cast<std::size_t>(ranks())) throw std::invalid_argument("one outbox a rank");
    std::vector<std::vector<std::byte>> inboxes(outboxes.size());
    hub_.collective([&] { mine(hub_.boxes_) = outboxes; },
                    [&] {
                      for (std::size_t from = 0; from < inboxes.size(); ++from)
                        inboxes[from] = hub_.boxes_.at(from).at(static_cast<std::size_t>(rank_));
                    });
    return inboxes;
  }

 private:
  template <class T>
  T& mine(std::vector<T>& by_rank) {
    return by_rank.at(static_cast<std::size_t>(rank_));
  }

  ThreadJobHub& hub_;
  int rank_;
};

// work(job) on `ranks` threads, one rank each; the first failure is rethrown.
inline void run_ranks(int ranks, const std::function<void(Job&)>& work) {
  ThreadJobHub hub(ranks);
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(ranks));
  std::vector<std::thread> threads;
  for (int rank = 0; rank < ranks; ++rank)
    threads.emplace_back([&, rank] {
      try {
        ThreadJob job(hub, rank);
        work(job);
      } catch (...) {
        failures[static_cast<std::size_t>(rank)] = std::current_exception();
        hub.breaks();
      }
    });
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace priced_routes::testing
