// Reading a network from bytes: the header "n m k", then m triples "x y w".
//
// Accepts optionally signed decimal integers that fit 32 bits, separated by
// any amount of whitespace; line breaks mean nothing, and nothing after the
// m-th triple is read. Anything else is an error with its position; so is a
// target n above 49, however large, and a UTF-8 byte-order mark at the start.
// Triples whose end-points lie outside the tables (below 0 or above 49) can
// never lie on a route and are skipped.
//
// Time: linear in the bytes read, through a fixed 64 KiB buffer, so memory
// does not grow with the input. A stream is read with calls that return
// what has arrived, so the network is answered as soon as its last value is
// complete, without waiting for the stream to end. Tested in
// tests/app/reader_test.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/network.h"

namespace priced_routes {

// Bytes from a stream, or from memory, a chunk of at most 64 KiB at a time.
class ByteSource {
 public:
  // Fills up to `capacity` bytes at `buffer` the way POSIX read(2) does:
  // returns how many it wrote (what has arrived, at least one byte), 0 at the
  // end of input, or -1 with errno set. A call interrupted by a signal
  // (EINTR) is made again.
  using ReadFunction = std::function<std::ptrdiff_t(unsigned char* buffer, std::size_t capacity)>;

  // Reads the stream's file descriptor with read(2), past the stream's own
  // buffer: nothing may have been read through the stream before.
  explicit ByteSource(std::FILE* file);
  explicit ByteSource(ReadFunction read);
  // Bytes in memory are copied a chunk at a time, like a stream's, so that
  // every chunk ends at the sentinel (below); the bytes must outlive it.
  explicit ByteSource(std::string_view bytes);
  ByteSource(const ByteSource&) = delete;  // readers hold pointers into the buffer
  ByteSource& operator=(const ByteSource&) = delete;

  // The errno of a read from the stream that failed (not merely ended), or 0.
  int read_error() const { return read_error_; }

  // Readers walk the bytes with pointers of their own: the unread bytes are
  // [cursor, end), advance_to() hands back how far a reader got, and
  // refill() replaces them with what the next read brings, or returns false
  // at the end of input (and from then on). The byte at end is readable and
  // is 0, a sentinel that is neither whitespace nor a digit, so that loops
  // over either need no bound check.
  const unsigned char* cursor() const { return cursor_; }
  const unsigned char* end() const { return end_; }
  void advance_to(const unsigned char* cursor) { cursor_ = cursor; }
  bool refill();

  // How many bytes of the input come before `byte`, a pointer into the
  // current chunk (or its end).
  std::int64_t offset_of(const unsigned char* byte) const { return chunk_offset_ + (byte - chunk_begin_); }

 private:
  ReadFunction read_;
  std::vector<unsigned char> buffer_;    // the current chunk, then the sentinel
  const unsigned char* cursor_ = nullptr;
  const unsigned char* end_ = nullptr;
  const unsigned char* chunk_begin_ = nullptr;  // where the current chunk starts
  std::int64_t chunk_offset_ = 0;              // how many bytes came before it
  bool ended_ = false;
  int read_error_ = 0;
};

// Where reading stopped and why.
struct ReadError {
  std::int64_t line = 0;    // 1-based; 0 when the input ended first
  std::int64_t column = 0;  // 1-based byte within the line
  std::string message;  // what was expected and what was found
  int read_error = 0;   // the errno of a read that failed before the input ended, or 0

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

// "line 2, column 7: expected ...", "end of input: expected ...", or, when
// a read failed, "cannot read INPUT: " and the system's reason, INPUT being
// what the input is called.
std::string describe(const ReadError& error, std::string_view input = "standard input");

using ReadResult = std::variant<Network, ReadError>;

ReadResult read_network(ByteSource& input);
ReadResult read_network(std::string_view text);

}  // namespace priced_routes
