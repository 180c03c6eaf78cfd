/*
 * Reads a network in two passes: the bytes are cut into positioned tokens, then the header and
 * triples are taken from the tokens in order. The first token that is not a 32-bit integer fixes
 * the rejection position; running out of tokens leaves it at 0, 0. The two checks on the start of
 * the input come before any value is taken and override that order.
 */
#include "plain_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace priced_routes {

namespace {

struct Token {
  std::string_view text;
  std::int64_t line;
  std::int64_t column;
};

bool is_whitespace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

std::vector<Token> tokens_of(std::string_view bytes) {
  std::vector<Token> tokens;
  std::int64_t line = 1;
  std::int64_t column = 1;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (is_whitespace(bytes[i])) {
      if (bytes[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < bytes.size() && !is_whitespace(bytes[i])) ++i;
    // The text is a view into the caller's bytes, so tokens must not outlive them.
    tokens.push_back({bytes.substr(start, i - start), line, column});
    column += static_cast<std::int64_t>(i - start);
  }
  return tokens;
}

// True when the token is a sign-optional decimal integer above 49, of any size.
bool above_the_largest_node(std::string_view text) {
  // A minus sign is left in place, so a negative number fails the digit test below and is never
  // too large.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // Leading zeros must go before lengths are compared: 0049 becomes 49. A token of zeros alone
  // becomes empty.
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  return text.size() > 2 || (text.size() == 2 && text > "49");  // digits compare as numbers of one length
}

// The token's value, or none when it is not a sign-optional decimal 32-bit integer.
std::optional<std::int32_t> integer_of(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    magnitude = magnitude * 10 + (ch - '0');
    // Checking after each digit keeps the 64-bit magnitude from overflowing on long tokens. 2^31
    // itself passes here for the sake of -2147483648; the test below refuses it when positive.
    if (magnitude > std::int64_t{1} << 31) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

PlainVerdict plain_read(std::string_view bytes) {
  const std::vector<Token> tokens = tokens_of(bytes);
  std::size_t next = 0;
  PlainVerdict verdict;  // rejected at the end of input until a value is found missing elsewhere
  auto take = [&](std::int32_t& value) {
    if (next == tokens.size()) return false;
    const Token& token = tokens[next++];
    const std::optional<std::int32_t> read = integer_of(token.text);
    if (!read) {
      verdict.line = token.line;
      verdict.column = token.column;
      return false;
    }
    value = *read;
    return true;
  };

  if (bytes.starts_with("\xef\xbb\xbf")) return {std::nullopt, 1, 1};
  if (!tokens.empty() && above_the_largest_node(tokens[0].text)) return {std::nullopt, tokens[0].line, tokens[0].column};

  Network network;
  std::int32_t m = 0;
  if (!take(network.n)) return verdict;
  if (!take(m) || !take(network.k)) return verdict;
  // A huge m is harmless, as the loop ends with the tokens; m of 0 or less reads no triples.
  // Tokens after the last triple are ignored.
  for (std::int32_t edge = 0; edge < m; ++edge) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    if (!take(x) || !take(y) || !take(w)) return verdict;
    // Skipped only after all three values were read, so a bad weight still rejects the input even
    // when its nodes are off the table.
    if (x < 0 || x > kMaxNode || y < 0 || y > kMaxNode) continue;
    network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = w;
    network.weight[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = w;
  }
  verdict.network = network;
  return verdict;
}

}  // namespace priced_routes
