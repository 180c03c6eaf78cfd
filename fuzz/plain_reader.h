// A second reader of program input, for fuzz_input to hold src/reader.h
// against: the bytes are first cut into whitespace-separated tokens with
// their positions, then the header and the triples are read off the tokens.
// It shares no code with the program's reader and is written for
// obviousness, not speed.
//
// Its verdict is the network, or where reading must stop: the start of the
// input when it begins with a UTF-8 byte-order mark, the first token that is
// not an optionally signed decimal 32-bit integer, the target when it is an
// integer above 49 (however large), or the end of input when it comes
// before the last value.
//
// Time and memory: linear in the bytes. Tested by fuzz_input, which runs it
// beside the program's reader on every input.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/network.h"

namespace priced_routes {

struct PlainVerdict {
  std::optional<Network> network;  // none when the input is rejected
  std::int64_t line = 0;           // where it is rejected: 1-based, or 0 at the end of input
  std::int64_t column = 0;         // 1-based byte within the line, or 0 at the end of input
};

PlainVerdict plain_read(std::string_view bytes);

}  // namespace priced_routes
