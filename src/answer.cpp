/*
 * Prints an answer on one line, with none in place of a missing k-th cost.
 */
#include "answer.h"

namespace priced_routes {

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
