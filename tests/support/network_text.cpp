/*
 * Builds test networks from text or from a rule on node pairs, and counts priced routes with the
 * subset engine; unreadable text and a declined network throw instead of passing on a wrong value.
 */
#include "network_text.h"

#include <stdexcept>
#include <variant>

#include "app/reader.h"
#include "subsets/subset_engine.h"

namespace priced_routes {

Network network_from(std::string_view text) {
  ReadResult read = read_network(text);
  if (const auto* error = std::get_if<ReadError>(&read)) {
    throw std::invalid_argument("test input does not read: " + describe(*error));
  }
  return std::get<Network>(read);
}

Network network_joining(int n, const std::function<bool(int, int)>& joined) {
  Network network;
  network.n = n;
  for (int x = 1; x <= n; ++x) {
    // y starts above x, so joined is asked once per pair; both directions are stored.
    for (int y = x + 1; y <= n; ++y) {
      if (!joined(x, y)) continue;
      network.weight[at(x)][at(y)] = x + y;
      network.weight[at(y)][at(x)] = x + y;
    }
  }
  return network;
}

WideCount subset_count(const Network& network) {
  const std::optional<Answer> answer = subset_answer(PreparedNetwork(network), 0);
  if (!answer) throw std::logic_error("the subset engine declined a test network");
  return answer->count;
}

}  // namespace priced_routes
