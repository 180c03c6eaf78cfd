// Test helpers around the reader: inputs as text, networks from text.
#pragma once

#include <string>
#include <string_view>

#include "network.h"

namespace priced_routes {

// Reads text that must be well formed; a test fails loudly if it is not.
Network network_from(std::string_view text);

}  // namespace priced_routes
