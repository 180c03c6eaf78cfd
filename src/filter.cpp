/*
 * Reads a network, has the given function answer it and writes the answer, turning failures into
 * one line on the error stream and an exit status: 1 for reading or writing, 3 for a declined
 * network.
 */
#include "filter.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <variant>

#include "reader.h"

namespace priced_routes {

namespace {

void complain(std::FILE* err, std::string_view program, std::string_view message) {
  // A string_view need not end in a null character, so the lengths are passed as precisions.
  std::fprintf(err, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(message.size()), message.data());
}

}  // namespace

int run_filter(std::string_view program, const AnswerFunction& answer, std::string_view declined,
               const FilterStreams& streams) {
  ReadResult read;
  try {  // the stream's buffer and the messages are the reader's only allocations
    ByteSource input(streams.in);
    read = read_network(input);
  } catch (const std::bad_alloc&) {
    complain(streams.err, program, "cannot read standard input: out of memory");
    return 1;
  }
  if (const auto* error = std::get_if<ReadError>(&read)) {
    complain(streams.err, program, describe(*error));
    return 1;
  }
  // Outside the try block: an exception thrown by `answer` reaches the caller.
  const std::optional<Answer> answered = answer(std::get<Network>(read));
  if (!answered) {
    complain(streams.err, program, declined);
    return 3;
  }
  const std::string lines = format_answer(*answered);
  // Successful calls do not reset errno, so an older value could otherwise be reported as the
  // reason.
  errno = 0;
  // Buffered output may fail only when flushed.
  if (std::fputs(lines.c_str(), streams.out) < 0 || std::fflush(streams.out) != 0) {
    const int reason = errno;
    complain(streams.err, program,
             "cannot write standard output" + (reason != 0 ? ": " + std::string(std::strerror(reason)) : ""));
    return 1;
  }
  return 0;
}

}  // namespace priced_routes
