#include "network_text.h"

#include <stdexcept>
#include <variant>

#include "reader.h"

namespace priced_routes {

Network network_from(std::string_view text) {
  ReadResult read = read_network(text);
  if (const auto* error = std::get_if<ReadError>(&read)) {
    throw std::invalid_argument("test input does not read: " + describe(*error));
  }
  return std::get<Network>(read);
}

}  // namespace priced_routes
