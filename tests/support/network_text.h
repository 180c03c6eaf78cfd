// Test helpers around the reader: inputs as text, networks from text; and
// networks of a given shape with the subset engine's count of them, for the
// counters whose count follows the shape alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/network.h"
#include "model/wide_count.h"

namespace priced_routes {

// Reads text that must be well formed; a test fails loudly if it is not.
Network network_from(std::string_view text);

// Nodes 1..n, every pair x < y that `joined(x, y)` says joined by an edge of
// weight x + y, and rank 0.
Network network_joining(int n, const std::function<bool(int, int)>& joined);

// The subset engine's count of priced routes (rank 0); throws
// std::logic_error when it declines, as a test network should be small.
WideCount subset_count(const Network& network);

}  // namespace priced_routes
