// Answer: what every engine returns for a network; RankedCost: what an
// engine that finds the k-th cost alone returns; format_answer: the
// program's two output lines made from an Answer.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "model/network.h"
#include "model/wide_count.h"

namespace priced_routes {

struct Answer {
  WideCount count;            // the number of priced routes
  std::optional<Cost> kth;    // the k-th smallest cost, or none when there is no k-th

  friend bool operator==(const Answer&, const Answer&) = default;
};

struct RankedCost {
  std::optional<Cost> kth;  // none: fewer than k priced routes (or k < 1)

  friend bool operator==(const RankedCost&, const RankedCost&) = default;
};

// The program's two output lines: the count, then the k-th cost or "-1".
std::string format_answer(const Answer& answer);

// For test failure messages: "count=3 kth=7".
std::ostream& operator<<(std::ostream& out, const Answer& answer);

}  // namespace priced_routes
