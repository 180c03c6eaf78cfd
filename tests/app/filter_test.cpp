// The filter around an answer: what reaches standard output and standard
// error, and the exit status, for answers, declines, malformed input and
// streams that fail; and that input arriving slowly is answered on arrival.
#include "app/filter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace priced_routes {

namespace {

// A scratch stream that holds `text`, read from its start.
std::FILE* stream_holding(const std::string& text) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

std::string contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

// Answers with the target as the count and the rank as the k-th cost, so
// that the output shows which network the function was given.
std::optional<Answer> echo(const Network& network) {
  return Answer{WideCount(static_cast<std::uint64_t>(network.n)), network.k};
}

std::optional<Answer> decline(const Network&) { return std::nullopt; }

std::optional<Answer> no_kth(const Network&) { return Answer{WideCount(0), std::nullopt}; }

TEST(Filter, PrintsTheAnswerOrOneLineOnStandardError) {
  struct Row {
    const char* name;
    const char* input;
    AnswerFunction answer;
    std::string_view declined;
    const char* out;
    const char* err;
    int status;
  };
  const Row rows[] = {
      {"answered", "3 1 7\n1 3 4\n", echo, kDeclinedMessage, "3\n7\n", "", 0},
      {"no k-th prints -1", "3 0 1\n", no_kth, kDeclinedMessage, "0\n-1\n", "", 0},
      {"malformed input is the reader's message", "3 1 1\n1 2 4.5\n", echo, kDeclinedMessage, "",
       "tool: line 2, column 5: expected the weight of edge 1 of 1 (an integer), found \"4.5\"\n", 1},
      {"input cut short", "3 1", echo, kDeclinedMessage, "", "tool: end of input: expected the rank k\n", 1},
      {"declined, in the default words", "3 0 1\n", decline, kDeclinedMessage, "",
       "tool: the engine declined the network\n", 3},
      {"declined, in the caller's words", "3 0 1\n", decline, "fast declined the network", "",
       "tool: fast declined the network\n", 3},
      {"malformed input is never answered", "x", decline, kDeclinedMessage, "",
       "tool: line 1, column 1: expected the target n (an integer), found \"x\"\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::FILE* in = stream_holding(row.input);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(run_filter("tool", row.answer, row.declined, {in, out, err}), row.status);
    EXPECT_EQ(contents(out), row.out);
    EXPECT_EQ(contents(err), row.err);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(Filter, NamesTheSystemsReasonWhenAStreamFails) {
  // Input that cannot be read is not taken for the end of input, and an
  // answer that cannot be written is not taken for written.
  enum class In { network, directory, closed_descriptor };
  enum class Out { scratch, full_device, closed_descriptor };
  struct Row {
    const char* name;
    In in;
    Out out;
    std::string err;
  };
  const std::string cannot_read = "tool: cannot read standard input: ";
  const std::string cannot_write = "tool: cannot write standard output: ";
  const Row rows[] = {
      {"a directory as input", In::directory, Out::scratch, cannot_read + std::strerror(EISDIR) + "\n"},
      {"a closed descriptor as input", In::closed_descriptor, Out::scratch, cannot_read + std::strerror(EBADF) + "\n"},
      {"a closed descriptor as output", In::network, Out::closed_descriptor,
       cannot_write + std::strerror(EBADF) + "\n"},
      {"a full device as output (last: skipped where there is none)", In::network, Out::full_device,
       cannot_write + std::strerror(ENOSPC) + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::FILE* err = std::tmpfile();
    std::FILE* out = row.out == Out::full_device ? std::fopen("/dev/full", "w") : std::tmpfile();
    std::FILE* in = row.in == In::directory ? std::fopen(testing::TempDir().c_str(), "r")
                                            : stream_holding("3 1 7\n1 3 4\n");
    ASSERT_NE(err, nullptr);
    if (out == nullptr && row.out == Out::full_device) GTEST_SKIP() << "no /dev/full here";
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    // The streams stay open and their descriptors closed, as with `<&-` or `>&-`.
    if (row.in == In::closed_descriptor) {
      ASSERT_EQ(close(fileno(in)), 0);
    }
    if (row.out == Out::closed_descriptor) {
      ASSERT_EQ(close(fileno(out)), 0);
    }
    EXPECT_EQ(run_filter("tool", echo, kDeclinedMessage, {in, out, err}), 1);
    EXPECT_EQ(contents(err), row.err);
    if (row.out == Out::scratch) {
      EXPECT_EQ(contents(out), "");
    }
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(Filter, AnswersBeforeTheWriterClosesTheInput) {
  // A writer sends the whole network, then holds the pipe open until the
  // filter has answered (or, should it never answer, until a long wait ends
  // and closing the pipe lets it finish). The answer must come first.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::promise<void> answered;
  std::future<void> answered_signal = answered.get_future();
  bool answered_while_open = false;
  std::thread writer([&] {
    const std::string network = "3 1 7\n1 3 4\n";
    const ssize_t written = write(ends[1], network.data(), network.size());
    const bool complete = written == static_cast<ssize_t>(network.size());
    answered_while_open = answered_signal.wait_for(std::chrono::seconds(30)) == std::future_status::ready && complete;
    close(ends[1]);
  });
  std::FILE* in = fdopen(ends[0], "r");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = in == nullptr || out == nullptr || err == nullptr
                         ? -1
                         : run_filter("tool", echo, kDeclinedMessage, {in, out, err});
  answered.set_value();
  writer.join();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(answered_while_open);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(contents(out), "3\n7\n");
  EXPECT_EQ(contents(err), "");
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace

}  // namespace priced_routes
