#include "walk/pass_progress.h"

#include <algorithm>
#include <chrono>

namespace priced_routes {

namespace {

// The longest a shared pass goes unreported while its prefixes take long.
constexpr std::chrono::milliseconds kReportInterval{200};

}  // namespace

void SharedPassProgress::prefix_done(std::size_t index) {
  {
    const std::lock_guard lock(mutex_);
    finished_.push_back(index);
  }
  changed_.notify_one();
}

void SharedPassProgress::abandon() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_one();
}

void SharedPassProgress::report_until(std::size_t until, const RouteBounds& bounds, const std::vector<Prefix>& prefixes,
                                      std::vector<double>& weights, const PhaseProgress& progress) {
  if (weights.empty()) weights = prefix_weights(bounds, prefixes);
  std::vector<std::size_t> taken;
  std::unique_lock lock(mutex_);
  while (done_ < until && !abandoned_) {
    taken.swap(finished_);
    lock.unlock();  // the sink may take its time; the walkers need not wait for it
    for (const std::size_t index : taken) share_ += weights[index];
    done_ += taken.size();
    taken.clear();
    progress.advance(std::min(share_, 1.0));
    lock.lock();
    if (finished_.empty() && done_ < until && !abandoned_) changed_.wait_for(lock, kReportInterval);
  }
}

}  // namespace priced_routes
