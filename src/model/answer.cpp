/*
 * Turns an Answer into text, reading kth only after checking that it is present.
 */
#include "model/answer.h"

namespace priced_routes {

// Both lines end in a newline: count 3 without a kth gives "3\n-1\n".
std::string format_answer(const Answer& answer) {
  std::string text = answer.count.to_string();
  text += '\n';
  text += answer.kth ? std::to_string(*answer.kth) : std::string("-1");
  text += '\n';
  return text;
}

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  out << "count=" << answer.count.to_string() << " kth=";
  if (answer.kth) {
    out << *answer.kth;
  } else {
    out << "none";
  }
  return out;
}

}  // namespace priced_routes
