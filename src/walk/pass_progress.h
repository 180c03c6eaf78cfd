// The progress of a pass shared out by prefixes: the walkers say which
// prefix they have done, and one thread, the one that shares the pass out,
// reports the share done, each prefix weighed by an estimate of the priced
// routes below it (route_prefixes.h). So no walker ever touches the sink,
// whose calls come from one thread.
//
// A lock per prefix, a few thousand a pass, costs nothing against its walk.
// Tested through the walking engines (tests/walk/).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "kit/progress.h"
#include "walk/completion_bounds.h"
#include "walk/route_prefixes.h"

namespace priced_routes {

class SharedPassProgress {
 public:
  // Prefix `index` is done (walked, cut short or skipped).
  void prefix_done(std::size_t index);
  // No more prefixes will be done: a walker failed. The reporter returns.
  void abandon();

  // Reports to `progress` the share of `prefixes` done until `until` of
  // them are, counted from the first call (or the pass is abandoned),
  // waking as each is done and at least every kReportInterval; weighs the
  // prefixes first into `weights` when it is empty, while the walkers start.
  void report_until(std::size_t until, const RouteBounds& bounds, const std::vector<Prefix>& prefixes,
                    std::vector<double>& weights, const PhaseProgress& progress);

 private:
  std::size_t done_ = 0;  // the reporter's alone
  double share_ = 0;      // the reporter's alone
  std::vector<std::size_t> finished_;  // prefixes done since the reporter last looked
  bool abandoned_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace priced_routes
