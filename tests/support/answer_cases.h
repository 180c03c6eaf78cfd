// The case table every engine must answer: an input and the two output lines.
#pragma once

#include <string>
#include <vector>

namespace priced_routes {

struct AnswerCase {
  std::string name;
  std::string input;
  std::string expected;  // the two output lines
};

const std::vector<AnswerCase>& answer_cases();

}  // namespace priced_routes
