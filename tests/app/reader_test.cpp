/*
 * Feeds text to the network reader and checks either the network that comes back or the exact
 * words of the error, with line and column. The input arrives as a whole string, as a C file, or
 * through small read functions that stand in for a stream and decide how many bytes each call
 * brings. Those functions keep their place between calls, so each read starts from a fresh one.
 * Some point back to the object that made them, which must outlive the read. The last tests
 * generate gigabytes on the fly to push positions past 32 bits.
 */
#include "app/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace priced_routes {

namespace {

// The message a read ends with, or "" when it reads a network.
std::string message_of(const ReadResult& read) {
  // A network gives the empty string, and no row of the malformed inputs expects that, so input
  // accepted by mistake fails the comparison.
  const auto* error = std::get_if<ReadError>(&read);
  return error == nullptr ? "" : describe(*error);
}

// Reads a network from a stream made of read calls.
ReadResult read_through(ByteSource::ReadFunction read) {
  ByteSource input(std::move(read));
  return read_network(input);
}

// A stream of `text` that brings one byte per read.
ByteSource::ReadFunction one_byte_per_read(std::string_view text) {
  // The captured view shrinks by one character a call, which is why the lambda is mutable. It
  // holds no copy of the characters, so the caller's text must live until the read is over. A
  // return of 0 means the end of input.
  return [text](unsigned char* buffer, std::size_t) mutable -> std::ptrdiff_t {
    if (text.empty()) return 0;
    buffer[0] = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    return 1;
  };
}

TEST(Reader, RejectsMalformedInputWithItsPosition) {
  struct Row {
    const char* name;
    // A std::string and not a C string, because one row holds a zero byte and is built with its
    // length of 6; a plain literal would end at that byte.
    std::string input;
    const char* message;
  };
  const Row rows[] = {
      {"empty input", "", "end of input: expected the target n"},
      {"only whitespace", " \n\t ", "end of input: expected the target n"},
      {"header cut short", "3 3", "end of input: expected the rank k"},
      {"triples cut short", "3 2 1\n1 2 4\n2 3", "end of input: expected the weight of edge 2 of 2"},
      {"no triple at all", "3 1 1\n", "end of input: expected the first end-point of edge 1 of 1"},
      {"decimal fraction", "3 1 1\n1 2 4.5\n", "line 2, column 5: expected the weight of edge 1 of 1 (an integer), found \"4.5\""},
      {"word", "x 1 1", "line 1, column 1: expected the target n (an integer), found \"x\""},
      {"digits then letters", "3 3abc 1", "line 1, column 3: expected the edge count m (an integer), found \"3abc\""},
      {"double sign", "3 1 --3", "line 1, column 5: expected the rank k (an integer), found \"--3\""},
      {"lone sign", "3 1 1\n1 - 2", "line 2, column 3: expected the second end-point of edge 1 of 1 (an integer), found \"-\""},
      {"sign after digits", "3 1 1\n1- 2 3", "line 2, column 1: expected the first end-point of edge 1 of 1 (an integer), found \"1-\""},
      {"bytes that are not text", "3 1 1\n1 2 \xff\x01", "line 2, column 5: expected the weight of edge 1 of 1 (an integer), found \"\\xff\\x01\""},
      {"zero byte inside a number", std::string("3 1\0 1", 6), "line 1, column 3: expected the edge count m (an integer), found \"1\\x00\""},
      {"above 32 bits", "3 2147483648 1", "line 1, column 3: expected the edge count m from -2147483648 to 2147483647, found \"2147483648\""},
      {"below 32 bits", "3 1 -2147483649", "line 1, column 5: expected the rank k from -2147483648 to 2147483647, found \"-2147483649\""},
      {"very long number", "3 1 1\n1 2 " + std::string(40, '9'), "line 2, column 5: expected the weight of edge 1 of 1 from -2147483648 to 2147483647, found \"999999999999999999999999...\""},
      {"target beyond the tables", "  50 0 1", "line 1, column 3: expected the target n to be at most 49, the largest node the tables hold, found 50"},
      {"target beyond 32 bits", "99999999999 0 1", "line 1, column 1: expected the target n to be at most 49, the largest node the tables hold, found 99999999999"},
      {"target beyond 32 bits, signed and long", "+" + std::string(30, '9'), "line 1, column 1: expected the target n to be at most 49, the largest node the tables hold, found +99999999999999999999999..."},
      {"target beyond 32 bits below zero", "-99999999999 0 1", "line 1, column 1: expected the target n from -2147483648 to 2147483647, found \"-99999999999\""},
      {"edge count beyond 32 bits is told the range", "3 99999999999 1", "line 1, column 3: expected the edge count m from -2147483648 to 2147483647, found \"99999999999\""},
      {"byte-order mark before the header", "\xef\xbb\xbf" "3 1 1\n1 3 4\n", "line 1, column 1: expected the target n (an integer), but the input starts with a UTF-8 byte-order mark (EF BB BF); save it without one"},
      {"byte-order mark on a line of its own", "\xef\xbb\xbf\n3 0 1\n", "line 1, column 1: expected the target n (an integer), but the input starts with a UTF-8 byte-order mark (EF BB BF); save it without one"},
      {"byte-order mark after whitespace is a malformed token", " \xef\xbb\xbf" "3 0 1", "line 1, column 2: expected the target n (an integer), found \"\\xef\\xbb\\xbf3\""},
      {"a cut byte-order mark is a malformed token", "\xef\xbb 3 0 1", "line 1, column 1: expected the target n (an integer), found \"\\xef\\xbb\""},
      {"column counts from the last line break", "3 2 1\r\n1 2 4\n\t2 3 y", "line 3, column 6: expected the weight of edge 2 of 2 (an integer), found \"y\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(message_of(read_network(row.input)), row.message);
    // The same from a stream that brings one byte per read, so that every
    // token ends at the end of a chunk.
    EXPECT_EQ(message_of(read_through(one_byte_per_read(row.input))), row.message);
  }
}

TEST(Reader, AppliesTriplesToBothCells) {
  // Besides plain triples this holds a negative rank, a plus sign with leading zeros, both ends of
  // the 32-bit range, and the edge between 2 and 5 twice, in opposite directions.
  const std::string_view text = "5 5 -7\n2 5 9\n5 2 4\n1 1 +000000000003\n0 3 2147483647\n4 1 -2147483648\n";
  const ReadResult read = read_network(text);
  ASSERT_TRUE(std::holds_alternative<Network>(read));
  const Network& network = std::get<Network>(read);
  const ReadResult trickled = read_through(one_byte_per_read(text));
  ASSERT_TRUE(std::holds_alternative<Network>(trickled));
  EXPECT_EQ(std::get<Network>(trickled).n, network.n);
  EXPECT_EQ(std::get<Network>(trickled).k, network.k);
  EXPECT_EQ(std::get<Network>(trickled).weight, network.weight);
  EXPECT_EQ(network.n, 5);
  EXPECT_EQ(network.k, -7);
  // The triple 2 5 9 wrote 9 to both cells first; 5 2 4 then replaced both, so the later triple
  // wins whichever end is named first.
  EXPECT_EQ(network.weight[2][5], 4);
  EXPECT_EQ(network.weight[5][2], 4);
  EXPECT_EQ(network.weight[1][1], 3);
  // Node 0 lies outside 1 to n but inside the tables, so its triple is stored like the others.
  EXPECT_EQ(network.weight[0][3], 2147483647);
  EXPECT_EQ(network.weight[3][0], 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would have a
  // wider type.
  EXPECT_EQ(network.weight[1][4], -2147483647 - 1);
  EXPECT_EQ(network.weight[4][1], -2147483647 - 1);
}

TEST(Reader, SkipsTriplesOutsideTheTablesAndTouchesNothingElse) {
  // Nodes 0 to 49 have cells. The three triples naming 50, -1 or the 32-bit extremes are skipped
  // but still count towards the 4 edges of the header.
  const ReadResult read = read_network("49 4 1\n49 49 7\n50 1 3\n1 -1 3\n-2147483648 2147483647 5\n");
  ASSERT_TRUE(std::holds_alternative<Network>(read));
  const Network& network = std::get<Network>(read);
  int touched = 0;
  for (const auto& row : network.weight) {
    for (const Weight w : row) touched += w != 0;
  }
  // One cell and not two: the edge from 49 to itself lies on the diagonal, where both of its cells
  // are the same.
  EXPECT_EQ(touched, 1);
  EXPECT_EQ(network.weight[49][49], 7);
}

TEST(Reader, ReadsLargeInputsAcrossBufferBoundaries) {
  // Tokens straddle the 64 KiB refills of a stream: the last weight wins.
  std::string text = "3 100000 1\n";
  // The same edge is written 100000 times with rising weights, about 989 kB in all, so a token
  // lost or split at any refill would upset the triples after it.
  for (int i = 0; i < 100000; ++i) text += "1 3 " + std::to_string(i + 1) + "\n";
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  // Going back to the start is needed to read what was written, and C requires a repositioning or
  // a flush between writing and reading one stream.
  std::rewind(file);
  ByteSource input(file);
  const ReadResult read = read_network(input);
  std::fclose(file);
  ASSERT_TRUE(std::holds_alternative<Network>(read));
  // Read from the mirrored cell, since the triples name 1 first.
  EXPECT_EQ(std::get<Network>(read).weight[3][1], 100000);
}

// What one read of a scripted stream brings: bytes, or a failure with errno.
struct Delivery {
  std::string bytes;
  int error = 0;  // when not 0, the read fails with this errno instead
};

// A stream that hands out one delivery per read, then the end of input,
// and counts the reads it was asked for (the one that finds the end too).
struct ScriptedStream {
  std::vector<Delivery> deliveries;
  std::size_t reads = 0;

  ByteSource::ReadFunction function() {
    return [this](unsigned char* buffer, std::size_t capacity) -> std::ptrdiff_t {
      // The count goes up before the delivery is picked, so the current one is at reads - 1. The
      // call that finds the end is counted as well.
      if (reads++ == deliveries.size()) return 0;
      const Delivery& delivery = deliveries[reads - 1];
      if (delivery.error != 0) {
        // The reader can tell an interrupted read from other failures only by errno, so it is set
        // just before the -1.
        errno = delivery.error;
        return -1;
      }
      // What exceeds the capacity is not kept for the next read, so a delivery has to fit the
      // reader's buffer; the rows use a few bytes each.
      const std::size_t size = std::min(capacity, delivery.bytes.size());
      std::memcpy(buffer, delivery.bytes.data(), size);
      return static_cast<std::ptrdiff_t>(size);
    };
  }
};

TEST(Reader, StopsReadingOnceTheLastValueIsComplete) {
  // Each read brings what has arrived; the reader asks for no more than it
  // needs to see the m-th weight end (at whitespace or the end of input).
  struct Row {
    const char* name;
    std::vector<Delivery> deliveries;
    Weight weight;       // of the edge {1, 3}
    std::size_t reads;   // how many reads the reader made
  };
  // The trailing junk shows up as one read too many if the reader goes on. The weight 10 that
  // arrives as 1, 0 and a line break takes 3 reads, because only whitespace proves it complete.
  // Cut by the end of input it also takes 3, the last one finding the end. The interrupted read
  // counts too. Without edges the cell stays 0.
  const Row rows[] = {
      {"the last weight ends at a line break", {{"3 1 1\n1 3 10\n"}, {"junk"}}, 10, 1},
      {"the last weight ends at a space", {{"3 1 1\n1 3 10 "}, {"junk"}}, 10, 1},
      {"a weight still arriving is awaited", {{"3 1 1\n1 3 1"}, {"0"}, {"\n"}, {"junk"}}, 10, 3},
      {"a weight cut by the end of input", {{"3 1 1\n1 3 1"}, {"0"}}, 10, 3},
      {"a value split across reads", {{"3 1"}, {" 1\n1 3"}, {" 7\n"}, {"junk"}}, 7, 3},
      {"an interrupted read is made again", {{"3 1 1\n"}, {"", EINTR}, {"1 3 5\n"}, {"junk"}}, 5, 3},
      {"no edges: the header is enough", {{"3 0 1\n"}, {"junk"}}, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh stream for each row, so the count starts at 0. The function points to it, and the
    // count is looked at after the read.
    ScriptedStream stream{row.deliveries};
    const ReadResult read = read_through(stream.function());
    ASSERT_TRUE(std::holds_alternative<Network>(read));
    EXPECT_EQ(std::get<Network>(read).weight[1][3], row.weight);
    EXPECT_EQ(stream.reads, row.reads);
  }
}

// A stream of long runs of one byte each, made on the fly, so that
// positions past 2^31 are reached without holding gigabytes.
struct RepeatedBytes {
  struct Run {
    char byte;
    std::int64_t count;
  };
  std::vector<Run> runs;

  ByteSource::ReadFunction function() {
    // The place in the runs lives in the function object and not in the struct, so each call of
    // function() starts again at the first run.
    return [this, run = std::size_t{0}, used = std::int64_t{0}](unsigned char* buffer,
                                                                 std::size_t capacity) mutable -> std::ptrdiff_t {
      std::size_t filled = 0;
      // One read may span several runs, so it comes back short only when the runs are used up, and
      // the read after that brings 0 bytes, the end of input.
      while (filled < capacity && run < runs.size()) {
        const auto wanted = static_cast<std::int64_t>(capacity - filled);
        // Counted in 64 bits, since a run may be longer than a 32-bit int can hold.
        const std::int64_t size = std::min(wanted, runs[run].count - used);
        std::memset(buffer + filled, runs[run].byte, static_cast<std::size_t>(size));
        filled += static_cast<std::size_t>(size);
        used += size;
        if (used == runs[run].count) {
          ++run;
          used = 0;
        }
      }
      return static_cast<std::ptrdiff_t>(filled);
    };
  }
};

// Inputs of gigabytes, one test each so that they run side by side.
struct LongInput {
  // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  std::vector<RepeatedBytes::Run> runs;
  const char* message;
};

// GoogleTest finds this by its name and the argument's type, and shows the input's name in place
// of a dump of the struct.
void PrintTo(const LongInput& input, std::ostream* out) { *out << input.name; }

class ReaderPositions : public testing::TestWithParam<LongInput> {};

TEST_P(ReaderPositions, CountPastTwoToTheThirtyFirst) {
  RepeatedBytes stream{GetParam().runs};
  EXPECT_EQ(message_of(read_through(stream.function())), GetParam().message);
}

// One more than the largest 32-bit int. The 1 is widened before the shift, which would not fit in
// an int.
constexpr std::int64_t kBeyond32Bits = std::int64_t{1} << 31;

// After 2^31 spaces the x is at column 2^31 + 1 = 2147483649, and after as many line breaks it is
// on that line. In the last input the zeros and the 3 make a token of 2^30 + 2 bytes that reads as
// the target 3. The space follows at column 2^30 + 3 and the x at 2^30 + 4 = 1073741828, where the
// edge count is expected.
INSTANTIATE_TEST_SUITE_P(
    LongInputs, ReaderPositions,
    testing::Values(
        LongInput{"column_past_2_to_the_31", {{' ', kBeyond32Bits}, {'x', 1}},
                  "line 1, column 2147483649: expected the target n (an integer), found \"x\""},
        LongInput{"line_past_2_to_the_31", {{'\n', kBeyond32Bits}, {'x', 1}},
                  "line 2147483649, column 1: expected the target n (an integer), found \"x\""},
        // The next column moves by all of a token longer than 2^30 bytes.
        LongInput{"token_longer_than_2_to_the_30",
                  {{'0', (std::int64_t{1} << 30) + 1}, {'3', 1}, {' ', 1}, {'x', 1}},
                  "line 1, column 1073741828: expected the edge count m (an integer), found \"x\""}),
    [](const testing::TestParamInfo<LongInput>& row) { return std::string(row.param.name); });

}  // namespace

}  // namespace priced_routes
