#include "app/reader.h"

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

bool is_space(unsigned c) { return c == ' ' || c - '\t' <= '\r' - '\t'; }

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

// Any token at the input's cursor, byte by byte and across chunks, with
// every rule and message; or the end of input, when the cursor is there and
// no more comes. The token's line is `line`, which began at offset
// `line_start`. Leaves the cursor on the byte after the token.
[[gnu::noinline]] bool read_token(ByteSource& input, std::int64_t line, std::int64_t line_start, Field field,
                                  std::int64_t edge, std::int64_t edges, std::int32_t& value, ReadError& error) {
  const unsigned char* cursor = input.cursor();
  const unsigned char* end = input.end();
  auto more = [&] {
    input.advance_to(cursor);
    if (!input.refill()) return false;
    cursor = input.cursor();
    end = input.end();
    return true;
  };
  if (cursor == end && !more()) {
    error = ReadError{0, 0, "expected " + field_name(field, edge, edges), input.read_error()};
    return false;
  }
  const std::int64_t token_column = input.offset_of(cursor) - line_start + 1;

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
  input.advance_to(cursor);

  const std::string_view kept(shown.data(), std::min(length, shown.size()));
  const bool cut = length > shown.size();
  auto fail = [&](const std::string& what) {
    error = ReadError{line, token_column, "expected " + field_name(field, edge, edges) + what};
    return false;
  };
  if (field == Field::target && line == 1 && token_column == 1 && kept.starts_with(kByteOrderMark)) {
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

// Splits the input into whitespace-separated integers, tracking positions:
// the line count and the offset at which the current line starts, so that a
// column is a difference of offsets, whatever the lengths in between, and a
// token of plain digits is read without counting its columns one by one.
//
// The cursor lives here while reading, not in the ByteSource, so that the
// compiler may keep it in a register: the address of a local reader never
// leaves its inlined hot path. The ByteSource gets it back around refills,
// the general path and at the end.
class IntegerReader {
 public:
  explicit IntegerReader(ByteSource& input) : input_(input) { take_chunk(); }
  ~IntegerReader() { input_.advance_to(cursor_); }
  IntegerReader(const IntegerReader&) = delete;
  IntegerReader& operator=(const IntegerReader&) = delete;

  // Reads one integer into value; on failure fills error and returns false.
  // Reads no byte past the whitespace that ends the integer. The common
  // case is inlined; the target, which has rules of its own and is read
  // once, and everything unusual take the general path.
  bool read(Field field, std::int64_t edge, std::int64_t edges, std::int32_t& value, ReadError& error) {
    if (field != Field::target && read_plain_integer(value)) return true;
    // Through copies, so that no address of the hot state leaves this inlined path.
    skip_whitespace();
    input_.advance_to(cursor_);
    std::int32_t token_value = 0;
    const bool read = read_token(input_, line_, line_start_, field, edge, edges, token_value, error);
    take_chunk();
    value = token_value;
    return read;
  }

 private:
  // Where the ByteSource is after a refill or the general path.
  void take_chunk() {
    cursor_ = input_.cursor();
    end_ = input_.end();
    chunk_begin_ = cursor_;
    chunk_offset_ = input_.offset_of(cursor_);
  }

  // Moves to the next token's first byte, across chunks, counting line
  // breaks; at the end of input, stays at the end.
  void skip_whitespace() {
    for (;;) {
      skip_whitespace_in_chunk();
      if (cursor_ != end_) return;
      input_.advance_to(cursor_);
      const bool more = input_.refill();
      take_chunk();
      if (!more) return;
    }
  }

  // The same within the chunk, up to its end at the most (the sentinel is
  // not whitespace).
  void skip_whitespace_in_chunk() {
    for (unsigned c = *cursor_; is_space(c); c = *++cursor_) {
      if (c == '\n') {
        ++line_;
        line_start_ = chunk_offset_ + (cursor_ + 1 - chunk_begin_);
      }
    }
  }

  // The common case, fast: whitespace within the chunk, then up to 10
  // digits, perhaps after a minus sign, in the 32-bit range, ending at
  // whitespace within the chunk. Anything else is left at its first byte
  // for the general path.
  bool read_plain_integer(std::int32_t& value) {
    skip_whitespace_in_chunk();
    const unsigned char* after = cursor_;
    unsigned c = *after;
    const bool negative = c == '-';
    if (negative) c = *++after;
    const unsigned char* const digits = after;
    std::uint64_t magnitude = 0;  // wraps past 20 digits, which are turned away below
    // The sentinel at the end of the chunk is neither a digit nor whitespace.
    for (; c - unsigned{'0'} <= 9; c = *++after) magnitude = magnitude * 10 + (c - unsigned{'0'});
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();
    if (!is_space(c) || after == digits || after - digits > 10 || magnitude > kLargest + (negative ? 1 : 0)) {
      return false;
    }
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    cursor_ = after;
    return true;
  }

  ByteSource& input_;
  const unsigned char* cursor_ = nullptr;
  const unsigned char* end_ = nullptr;
  const unsigned char* chunk_begin_ = nullptr;  // a byte of the chunk and its offset
  std::int64_t chunk_offset_ = 0;
  std::int64_t line_ = 1;
  std::int64_t line_start_ = 0;  // the offset of the current line's first byte
};

bool in_tables(std::int32_t node) { return node >= 0 && node <= kMaxNode; }

}  // namespace

ByteSource::ByteSource(std::FILE* file)
    : ByteSource([descriptor = fileno(file)](unsigned char* buffer, std::size_t capacity) -> std::ptrdiff_t {
        return ::read(descriptor, buffer, capacity);
      }) {}

ByteSource::ByteSource(ReadFunction read)
    : read_(std::move(read)),
      buffer_(kBufferBytes + 1, 0),  // and the sentinel
      cursor_(buffer_.data()),
      end_(cursor_),
      chunk_begin_(cursor_) {}

// Bytes in memory are copied a chunk at a time like any stream, so that
// every chunk ends at the sentinel: a copy costs far less than reading.
ByteSource::ByteSource(std::string_view bytes)
    : ByteSource([bytes](unsigned char* buffer, std::size_t capacity) mutable -> std::ptrdiff_t {
        const std::size_t size = std::min(capacity, bytes.size());
        std::memcpy(buffer, bytes.data(), size);
        bytes.remove_prefix(size);
        return static_cast<std::ptrdiff_t>(size);
      }) {}

bool ByteSource::refill() {
  if (ended_) return false;
  for (;;) {
    const std::ptrdiff_t got = read_(buffer_.data(), kBufferBytes);
    if (got > 0) {
      chunk_offset_ += end_ - chunk_begin_;
      chunk_begin_ = buffer_.data();
      cursor_ = buffer_.data();
      end_ = cursor_ + got;
      buffer_[static_cast<std::size_t>(got)] = 0;  // the sentinel
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    ended_ = true;
    if (got < 0) read_error_ = errno != 0 ? errno : EIO;
    return false;
  }
}

std::string describe(const ReadError& error, std::string_view input) {
  if (error.read_error != 0) {
    return "cannot read " + std::string(input) + ": " + std::string(std::strerror(error.read_error));
  }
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
