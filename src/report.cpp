/*
 * Sorts the caller's vector in place to pick the k-th cost, then renders the answer as text.
 */
#include "report.h"

#include <algorithm>

namespace priced_routes {

Answer rank_costs(std::vector<Cost>& costs, std::int32_t k) {
  std::sort(costs.begin(), costs.end());
  Answer answer{WideCount(costs.size()), std::nullopt};
  // Without the first test, k = 0 would pass the second and index at 0 - 1, which wraps.
  if (k >= 1 && static_cast<std::size_t>(k) <= costs.size()) {
    answer.kth = costs[static_cast<std::size_t>(k) - 1];
  }
  return answer;
}

std::string format_answer(const Answer& answer) {
  std::string text = answer.count.to_string();
  text += '\n';
  text += answer.kth ? std::to_string(*answer.kth) : std::string("-1");
  text += '\n';
  return text;
}

}  // namespace priced_routes
