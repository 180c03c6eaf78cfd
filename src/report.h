// Ranking and report: from recorded costs to the two output lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "answer.h"

namespace priced_routes {

// Sorts costs ascending and answers their number and the k-th smallest,
// counting equal costs separately; no k-th when k < 1 or k > costs.size().
Answer rank_costs(std::vector<Cost>& costs, std::int32_t k);

// The two output lines: the count, then the k-th cost or "-1".
std::string format_answer(const Answer& answer);

}  // namespace priced_routes
