/*
 * Packs a command into a flat run of bytes and reads it back. Writer appends the raw bytes of each
 * field and Reader takes them off in turn, with no tags or lengths between them, so encode and
 * decode must name the same fields in the same order and types. The kind comes first because it
 * decides which fields follow.
 */
#include "cluster/command.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace priced_routes {

namespace {

class Writer {
 public:
  template <class T>
  void put(const T& value) {
    // Only such types may be copied as raw bytes; a vector, say, would send its pointer instead of
    // its elements.
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* first = reinterpret_cast<const std::byte*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof(T));
  }
  std::vector<std::byte> bytes;
};

class Reader {
 public:
  explicit Reader(const std::vector<std::byte>& bytes) : bytes_(bytes) {}
  template <class T>
  T take() {
    static_assert(std::is_trivially_copyable_v<T>);
    // next_ never passes the size, so the subtraction cannot wrap. With 5 bytes and next_ at 1, 4
    // are left: a 4-byte int is read, an 8-byte double throws.
    if (bytes_.size() - next_ < sizeof(T)) throw std::invalid_argument("a command cut short");
    T value;
    // Copied rather than read through a cast pointer, because fields lie unaligned: the one after
    // the one-byte kind starts at offset 1.
    std::memcpy(&value, bytes_.data() + next_, sizeof(T));
    next_ += sizeof(T);
    return value;
  }
  bool done() const { return next_ == bytes_.size(); }

 private:
  // A reference, so the bytes must outlive the reader.
  const std::vector<std::byte>& bytes_;
  std::size_t next_ = 0;
};

}  // namespace

std::vector<std::byte> encode(const Command& command) {
  Writer writer;
  writer.put(command.kind);
  if (command.kind == Command::Kind::stop) {
    writer.put(command.status);
  } else {
    writer.put(command.run.engine);
    writer.put(command.run.k);
    writer.put(command.run.threads);
    writer.put(command.run.memory_budget);
    writer.put(command.run.seconds_left);
    writer.put(command.network.n);
    writer.put(command.network.k);
    writer.put(command.network.weight);
  }
  // The move is needed: a member of a local object is not moved on return by itself.
  return std::move(writer.bytes);
}

Command decode(const std::vector<std::byte>& bytes) {
  Reader reader(bytes);
  Command command;
  // The byte may hold a value that names no kind; the last branch below rejects it.
  command.kind = reader.take<Command::Kind>();
  if (command.kind == Command::Kind::stop) {
    command.status = reader.take<int>();
  } else if (command.kind == Command::Kind::run) {
    command.run.engine = reader.take<Engine>();
    command.run.k = reader.take<std::int32_t>();
    command.run.threads = reader.take<unsigned>();
    command.run.memory_budget = reader.take<std::size_t>();
    command.run.seconds_left = reader.take<double>();
    command.network.n = reader.take<std::int32_t>();
    command.network.k = reader.take<std::int32_t>();
    command.network.weight = reader.take<WeightMatrix>();
    // Keeps a node count outside 0 to kMaxNode from reaching code that indexes tables by it;
    // kMaxNode itself is accepted.
    if (command.network.n < 0 || command.network.n > kMaxNode) throw std::invalid_argument("a command's network past the tables");
  } else {
    throw std::invalid_argument("no command of this kind");
  }
  // Bytes left over mean that the two sides disagree on the layout, even though each field could
  // be read.
  if (!reader.done()) throw std::invalid_argument("a command with bytes left over");
  return command;
}

}  // namespace priced_routes
