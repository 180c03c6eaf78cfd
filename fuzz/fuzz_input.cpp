// fuzz_input: arbitrary bytes through the program's reader, then through
// every engine.
//
// The reader must agree with the plain reader of plain_reader.h: the same
// network, or a rejection at the same position, with a message of one line
// of printable text that says what was expected. Networks of at most 9
// nodes are then answered by every engine, which must agree, and by the
// independent brute force of the tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "app/reader.h"
#include "brute_force.h"
#include "engine_check.h"
#include "plain_reader.h"

namespace priced_routes {

namespace {

constexpr int kMaxAnsweredTarget = 9;

[[noreturn]] void fail(std::string_view what, std::string_view input) {
  std::fprintf(stderr, "%.*s\ninput (%zu bytes):\n%.*s\n", static_cast<int>(what.size()), what.data(), input.size(),
               static_cast<int>(input.size()), input.data());
  std::abort();
}

bool is_one_printable_line(std::string_view text) {
  for (const char ch : text) {
    if (ch < 0x20 || ch > 0x7e) return false;
  }
  return !text.empty();
}

void check_rejection(const ReadError& error, const PlainVerdict& plain, std::string_view input) {
  const std::string described = describe(error);
  if (!is_one_printable_line(described) || !error.message.starts_with("expected ")) {
    fail("a rejection without a one-line message: " + described, input);
  }
  if (error.line != plain.line || error.column != plain.column) {
    fail("rejected at line " + std::to_string(error.line) + ", column " + std::to_string(error.column) +
             ", not at line " + std::to_string(plain.line) + ", column " + std::to_string(plain.column) + ": " +
             described,
         input);
  }
}

bool same_network(const Network& a, const Network& b) { return a.n == b.n && a.k == b.k && a.weight == b.weight; }

}  // namespace

}  // namespace priced_routes

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace priced_routes;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const ReadResult read = read_network(input);
  const PlainVerdict plain = plain_read(input);

  if (const auto* error = std::get_if<ReadError>(&read)) {
    if (plain.network) fail("rejected what the plain reader accepts: " + describe(*error), input);
    check_rejection(*error, plain, input);
    return 0;
  }
  const Network& network = std::get<Network>(read);
  if (!plain.network) fail("accepted what the plain reader rejects", input);
  if (!same_network(network, *plain.network)) fail("read a network other than the plain reader's", input);
  if (network.n > kMaxAnsweredTarget) return 0;

  const std::optional<Answer> agreed = check_engines_agree(network, "");
  if (!agreed) fail("no engine answered a network of at most 9 nodes", input);
  const Answer brute_force = brute_force_answer(network);
  if (*agreed != brute_force) {
    std::ostringstream what;
    what << "the engines answer " << *agreed << ", the brute force " << brute_force;
    fail(what.str(), input);
  }
  return 0;
}
