// Subset layers: the subsets of {0..m-1} of one size, in colex order, each
// with the colex ranks of the subsets one element smaller.
//
// A table indexed by subsets of one size needs C(m, t) rows, not 2^m: the
// colex rank of T = {p_0 < p_1 < ... < p_{t-1}} is sum_i C(p_i, i+1), which
// runs through 0..C(m,t)-1 as T runs through the subsets in increasing order
// of their bit masks. Dropping p_j shifts the later elements down one place:
//
//   rank(T \ {p_j}) = sum_{i<j} C(p_i, i+1) + sum_{i>j} C(p_i, i)
//
// Precondition: 1 <= t <= m <= kMaxLayerElements. Time: O(t) per subset on
// top of the visitor. Tested in tests/subset_layers_test.cpp against ranks
// found by search.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

namespace priced_routes {

using SubsetMask = std::uint64_t;

inline constexpr int kMaxLayerElements = 32;

// C(n, r) for 0 <= r <= n <= kMaxLayerElements.
inline std::uint64_t binomial(int n, int r) {
  static const auto table = [] {
    std::array<std::array<std::uint64_t, kMaxLayerElements + 2>, kMaxLayerElements + 1> c{};
    for (std::size_t i = 0; i <= kMaxLayerElements; ++i) {
      c[i][0] = 1;
      for (std::size_t j = 1; j <= i; ++j) c[i][j] = c[i - 1][j - 1] + c[i - 1][j];
    }
    return c;
  }();
  return table[static_cast<std::size_t>(n)][static_cast<std::size_t>(r)];
}

// One subset of a layer as handed to the visitor.
struct LayerSubset {
  SubsetMask mask;
  std::uint64_t rank;                           // colex rank among the subsets of its size
  std::span<const int> elements;                // p_0 < ... < p_{t-1}
  std::span<const std::uint64_t> without_rank;  // without_rank[j] = rank(T \ {p_j}); 0 when t = 1
};

// Calls visit(const LayerSubset&) for every t-subset of {0..m-1} in rank
// order, until it returns false; returns false if it did.
template <class Visit>
bool for_each_subset(int m, int t, Visit&& visit) {
  std::array<int, kMaxLayerElements> elements{};
  std::array<std::uint64_t, kMaxLayerElements> without{};
  const SubsetMask end = SubsetMask{1} << m;
  std::uint64_t rank = 0;
  for (SubsetMask mask = (SubsetMask{1} << t) - 1; mask < end; ++rank) {
    int count = 0;
    for (SubsetMask rest = mask; rest != 0; rest &= rest - 1) {
      elements[static_cast<std::size_t>(count++)] = std::countr_zero(rest);
    }
    // without[j] = (sum over i < j of C(p_i, i+1)) + (sum over i > j of C(p_i, i)).
    std::uint64_t after = 0;
    for (int j = t - 1; j >= 0; --j) {
      without[static_cast<std::size_t>(j)] = after;
      if (j > 0) after += binomial(elements[static_cast<std::size_t>(j)], j);
    }
    std::uint64_t before = 0;
    for (int j = 0; j < t; ++j) {
      without[static_cast<std::size_t>(j)] += before;
      before += binomial(elements[static_cast<std::size_t>(j)], j + 1);
    }
    const bool go_on = visit(LayerSubset{mask, rank, std::span<const int>(elements.data(), static_cast<std::size_t>(t)),
                                         std::span<const std::uint64_t>(without.data(), static_cast<std::size_t>(t))});
    if (!go_on) return false;
    // The next mask of the same population count (Gosper's hack).
    const SubsetMask lowest = mask & (~mask + 1);
    const SubsetMask carried = mask + lowest;
    mask = (((carried ^ mask) >> 2) / lowest) | carried;
  }
  return true;
}

}  // namespace priced_routes
