// A second reader of program input, for fuzz_input to hold src/reader.h
// against: the bytes are first cut into whitespace-separated tokens with
// their positions, then the header and the triples are read off the tokens.
// It shares no code with the program's reader and is written for
// obviousness, not speed.
//
// Its verdict is the network, or where reading must stop: the first token
// that is not an optionally signed decimal 32-bit integer, the target when
// it exceeds 49, or the end of input when it comes before the last value.
//
// Time and memory: linear in the bytes. Tested by fuzz_input, which runs it
// beside the program's reader on every input.
#pragma once

#include <optional>
#include <string_view>

#include "network.h"

namespace priced_routes {

struct PlainVerdict {
  std::optional<Network> network;  // none when the input is rejected
  int line = 0;                    // where it is rejected: 1-based, or 0 at the end of input
  int column = 0;                  // 1-based byte within the line, or 0 at the end of input
};

PlainVerdict plain_read(std::string_view bytes);

}  // namespace priced_routes
