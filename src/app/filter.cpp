/*
 * Turns an input stream into the answer's text on the output, or into one complaint and a nonzero
 * status. run_filter reads, answers and prints in that order and stops at the first step that
 * fails; the helpers keep no state.
 */
#include "app/filter.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <variant>

#include "app/reader.h"

namespace priced_routes {

const char* failure_reason(const std::exception_ptr& failure) {
  try {
    // bad_alloc derives from std::exception, so its handler has to come first. A null pointer
    // throws nothing and reaches the last return.
    if (failure) std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
  }
  return "an unexpected failure";
}

void complain(std::FILE* err, std::string_view program, std::string_view message) {
  std::fprintf(err, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(message.size()), message.data());
}

int write_out(std::string_view program, std::string_view text, std::FILE* out, std::FILE* err) {
  // Cleared so that an older error is not given as the reason. The stream may buffer the text, so
  // a failure may show only at the flush.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    // Kept before complain's own output can change errno.
    const int reason = errno;
    complain(err, program,
             "cannot write standard output" + (reason != 0 ? ": " + std::string(std::strerror(reason)) : ""));
    return 1;
  }
  return 0;
}

int run_filter(std::string_view program, const AnswerFunction& answer, std::string_view declined,
               const FilterStreams& streams) {
  ReadResult read;
  try {  // the stream's buffer and the messages are the reader's only allocations
    ByteSource input(streams.in);
    read = read_network(input);
  } catch (const std::bad_alloc&) {
    complain(streams.err, program, "cannot read " + std::string(streams.in_name) + ": out of memory");
    return 1;
  }
  if (const auto* error = std::get_if<ReadError>(&read)) {
    complain(streams.err, program, describe(*error, streams.in_name));
    return 1;
  }
  // Outside the try: what the answer function throws goes on to the caller.
  const std::optional<Answer> answered = answer(std::get<Network>(read));
  if (!answered) {
    complain(streams.err, program, declined);
    return 3;
  }
  return write_out(program, format_answer(*answered), streams.out, streams.err);
}

}  // namespace priced_routes
