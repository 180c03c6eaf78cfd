// Network: a question as read from standard input.
//
// The target n, the rank k and the weight matrix after every triple has been
// applied. A weight above zero is an edge; zero or less is no edge. Only the
// nodes 1..n take part in routes, and n never exceeds kMaxNode.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace priced_routes {

using Weight = std::int32_t;
// A route's cost: up to 48 weights below 2^31, so it needs 64 bits.
using Cost = std::int64_t;

inline constexpr int kMaxNode = 49;               // the largest node number the tables hold
inline constexpr int kTableSize = kMaxNode + 1;   // rows and columns 0..49

// A node number or other non-negative int as an index into the tables.
constexpr std::size_t at(int index) {
  assert(index >= 0);
  return static_cast<std::size_t>(index);
}

using WeightMatrix = std::array<std::array<Weight, kTableSize>, kTableSize>;

struct Network {
  std::int32_t n = 0;  // the target node, also the highest node a route may use
  std::int32_t k = 0;  // the 1-based rank of the cost to report
  WeightMatrix weight{};  // symmetric; weight[x][y] holds the last triple's weight for {x, y}
};

}  // namespace priced_routes
