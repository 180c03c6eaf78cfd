/*
 * Formats the phrases and times that a race's story is made of.
 */
#include "choice/race.h"

#include <cstdio>

namespace priced_routes {

void add_phrase(std::string& phrases, const std::string& phrase) {
  if (!phrases.empty()) phrases += ", ";
  phrases += phrase;
}

std::string milliseconds_text(double seconds) {
  char text[32];
  // From 1000 ms up, %g switches to an exponent: 12 s reads "1.2e+04 ms".
  std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
  return text;
}

}  // namespace priced_routes
