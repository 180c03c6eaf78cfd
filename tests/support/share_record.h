// A progress sink for tests that records the shares it is told, and on
// which thread, so that a test can check they never fall, end at 1, and
// come from the caller's thread only.
#pragma once

#include <string_view>
#include <thread>
#include <vector>

#include "kit/progress.h"

namespace priced_routes::testing {

class ShareRecord final : public ProgressSink {
 public:
  void stage(std::string_view, double) override {}
  void advance(double share_done) override {
    shares.push_back(share_done);
    threads.push_back(std::this_thread::get_id());
  }
  void finish() override {}

  std::vector<double> shares;
  std::vector<std::thread::id> threads;
};

}  // namespace priced_routes::testing
