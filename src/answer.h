// Answer: what every engine returns for a network.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "network.h"
#include "wide_count.h"

namespace priced_routes {

struct Answer {
  WideCount count;            // the number of priced routes
  std::optional<Cost> kth;    // the k-th smallest cost, or none when there is no k-th

  friend bool operator==(const Answer&, const Answer&) = default;
};

// The program's two output lines: the count, then the k-th cost or "-1".
std::string format_answer(const Answer& answer);

// For test failure messages: "count=3 kth=7".
std::ostream& operator<<(std::ostream& out, const Answer& answer);

}  // namespace priced_routes
