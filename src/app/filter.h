// The filter around an answer: standard input to the two output lines, with
// every failure as one line "NAME: message" on standard error and an exit
// status. The program and the benchmark tools all answer through it, so
// they read, print and fail alike; engines never print, only this layer.
//
// Exit status: 0 answered; 1 malformed input (the reader's message, with
// its position), input that could not be read or an answer that could not
// be written (with the system's reason); 3 the answer function declined
// the network. Standard output gets the two lines and
// nothing else. Tested in tests/app/filter_test.cpp, and through the
// program in tests/app/cli_test.cpp.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "model/answer.h"
#include "model/network.h"

namespace priced_routes {

// Answers a network, or returns none to decline it.
using AnswerFunction = std::function<std::optional<Answer>(const Network&)>;

inline constexpr std::string_view kDeclinedMessage = "the engine declined the network";

// Where the filter reads and writes; the standard streams but in tests.
// `in` is read through its file descriptor (see ByteSource); `in_name` is
// what messages call it.
struct FilterStreams {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::string_view in_name = "standard input";
};

// What failed, in the words of the line that tells it: "out of memory", an
// exception's what(), or "an unexpected failure" (for none, or one of no
// known type). Valid while `failure` is held; allocates nothing, so that
// it can tell of a lack of memory.
const char* failure_reason(const std::exception_ptr& failure);

// One line "PROGRAM: MESSAGE" on `err`.
void complain(std::FILE* err, std::string_view program, std::string_view message);

// Writes all of `text` to `out`, or says on `err` why it could not
// ("PROGRAM: cannot write standard output: " and the system's reason);
// returns the exit status, 0 or 1.
int write_out(std::string_view program, std::string_view text, std::FILE* out, std::FILE* err);

// Reads a network from streams.in with the strict reader, answers it and
// prints the answer; returns the exit status. `program` heads every line on
// streams.err, and `declined` is what that line says after it when `answer`
// declines the network.
int run_filter(std::string_view program, const AnswerFunction& answer,
               std::string_view declined = kDeclinedMessage, const FilterStreams& streams = {});

}  // namespace priced_routes
