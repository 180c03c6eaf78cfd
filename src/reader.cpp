#include "reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace priced_routes {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
constexpr std::size_t kShownTokenBytes = 24;  // longer tokens are cut in messages
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";  // UTF-8's, which some editors write first

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Which value a read is for; turned into words only when it fails.
enum class Field { target, edge_count, rank, first_end, second_end, weight };

std::string field_name(Field field, std::int64_t edge, std::int64_t edges) {
  const std::string of_edge = " of edge " + std::to_string(edge) + " of " + std::to_string(edges);
  switch (field) {
    case Field::target: return "the target n";
    case Field::edge_count: return "the edge count m";
    case Field::rank: return "the rank k";
    case Field::first_end: return "the first end-point" + of_edge;
    case Field::second_end: return "the second end-point" + of_edge;
    case Field::weight: return "the weight" + of_edge;
  }
  return "a value";
}

// A token as it may be shown in a message: printable ASCII as it is, other
// bytes as \xNN, cut after kShownTokenBytes.
std::string quoted(std::string_view token, bool cut) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (const char ch : token) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += ch;
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += ch;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  if (cut) text += "...";
  return text + "\"";
}

// Splits the input into whitespace-separated integers, tracking positions:
// the line count and the offset at which the current line starts, so that a
// column is a difference of offsets, whatever the lengths in between.
class IntegerReader {
 public:
  explicit IntegerReader(ByteSource& input) : input_(input) {}

  // Reads one integer into value; on failure fills error and returns false.
  // Reads no byte past the whitespace that ends the integer.
  bool read(Field field, std::int64_t edge, std::int64_t edges, std::int32_t& value, ReadError& error) {
    // The hot loops keep the cursor in locals and hand it back on return.
    const unsigned char* cursor = input_.cursor();
    const unsigned char* end = input_.end();
    auto more = [&] {
      input_.advance_to(cursor);
      if (!input_.refill()) return false;
      cursor = input_.cursor();
      end = input_.end();
      return true;
    };

    for (;;) {
      if (cursor == end && !more()) {
        error = ReadError{0, 0, "expected " + field_name(field, edge, edges), input_.read_error()};
        return false;
      }
      const unsigned char c = *cursor;
      if (!is_space(c)) break;
      ++cursor;
      if (c == '\n') {
        ++line_;
        line_start_ = input_.offset_of(cursor);
      }
    }
    const std::int64_t token_line = line_;
    const std::int64_t token_column = input_.offset_of(cursor) - line_start_ + 1;

    std::array<char, kShownTokenBytes> shown{};  // the token's first bytes, for messages
    std::size_t length = 0;
    bool negative = false;
    bool well_formed = true;
    bool any_digit = false;
    std::int64_t magnitude = 0;  // saturates just above the 32-bit range
    constexpr std::int64_t kAboveRange = std::int64_t{1} << 32;
    for (; cursor != end || more(); ++cursor, ++length) {
      const unsigned char c = *cursor;
      if (is_space(c)) break;
      if (length < shown.size()) shown[length] = static_cast<char>(c);
      if (c >= '0' && c <= '9') {
        any_digit = true;
        if (magnitude < kAboveRange) magnitude = magnitude * 10 + (c - '0');
      } else if (length == 0 && (c == '-' || c == '+')) {
        negative = c == '-';
      } else {
        well_formed = false;
      }
    }
    input_.advance_to(cursor);

    const std::string_view kept(shown.data(), std::min(length, shown.size()));
    const bool cut = length > shown.size();
    auto fail = [&](const std::string& what) {
      error = ReadError{token_line, token_column, "expected " + field_name(field, edge, edges) + what};
      return false;
    };
    if (field == Field::target && token_line == 1 && token_column == 1 && kept.starts_with(kByteOrderMark)) {
      return fail(" (an integer), but the input starts with a UTF-8 byte-order mark (EF BB BF); save it without one");
    }
    if (!well_formed || !any_digit) return fail(" (an integer), found " + quoted(kept, cut));
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    if (field == Field::target && signed_value > kMaxNode) {
      // However large: beyond 32 bits the value is shown as written.
      const bool beyond_range = signed_value > std::numeric_limits<std::int32_t>::max();
      return fail(" to be at most 49, the largest node the tables hold, found " +
                  (beyond_range ? std::string(kept) + (cut ? "..." : "") : std::to_string(signed_value)));
    }
    if (signed_value < std::numeric_limits<std::int32_t>::min() ||
        signed_value > std::numeric_limits<std::int32_t>::max()) {
      return fail(" from -2147483648 to 2147483647, found " + quoted(kept, cut));
    }
    value = static_cast<std::int32_t>(signed_value);
    return true;
  }

 private:
  ByteSource& input_;
  std::int64_t line_ = 1;
  std::int64_t line_start_ = 0;  // the offset of the current line's first byte
};

bool in_tables(std::int32_t node) { return node >= 0 && node <= kMaxNode; }

}  // namespace

ByteSource::ByteSource(std::FILE* file)
    : ByteSource([descriptor = fileno(file)](unsigned char* buffer, std::size_t capacity) -> std::ptrdiff_t {
        return ::read(descriptor, buffer, capacity);
      }) {}

ByteSource::ByteSource(ReadFunction read) : read_(std::move(read)), buffer_(kBufferBytes) {}

ByteSource::ByteSource(std::string_view bytes)
    : cursor_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(cursor_ + bytes.size()), chunk_begin_(cursor_) {}

bool ByteSource::refill() {
  if (!read_ || ended_) return false;
  for (;;) {
    const std::ptrdiff_t got = read_(buffer_.data(), buffer_.size());
    if (got > 0) {
      chunk_offset_ += end_ - chunk_begin_;
      chunk_begin_ = buffer_.data();
      cursor_ = buffer_.data();
      end_ = cursor_ + got;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    ended_ = true;
    if (got < 0) read_error_ = errno != 0 ? errno : EIO;
    return false;
  }
}

std::string describe(const ReadError& error) {
  if (error.read_error != 0) return "cannot read standard input: " + std::string(std::strerror(error.read_error));
  if (error.line == 0) return "end of input: " + error.message;
  return "line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ": " + error.message;
}

ReadResult read_network(ByteSource& input) {
  IntegerReader reader(input);
  ReadError error;
  Network network;
  std::int32_t m = 0;
  if (!reader.read(Field::target, 0, 0, network.n, error)) return error;
  if (!reader.read(Field::edge_count, 0, 0, m, error) || !reader.read(Field::rank, 0, 0, network.k, error)) {
    return error;
  }
  for (std::int64_t edge = 1; edge <= m; ++edge) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    if (!reader.read(Field::first_end, edge, m, x, error) || !reader.read(Field::second_end, edge, m, y, error) ||
        !reader.read(Field::weight, edge, m, w, error)) {
      return error;
    }
    if (!in_tables(x) || !in_tables(y)) continue;
    network.weight[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = w;
    network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = w;
  }
  return network;
}

ReadResult read_network(std::string_view text) {
  ByteSource input(text);
  return read_network(input);
}

}  // namespace priced_routes
