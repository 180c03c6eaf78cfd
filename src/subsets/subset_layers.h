// Subset layers: the subsets of {0..m-1} of one size, in colex order, each
// with the colex ranks of the subsets one element smaller, and the states
// (T, u) of a dynamic programme over them.
//
// A table indexed by subsets of one size needs C(m, t) rows, not 2^m: the
// colex rank of T = {p_0 < p_1 < ... < p_{t-1}} is sum_i C(p_i, i+1), which
// runs through 0..C(m,t)-1 as T runs through the subsets in increasing order
// of their bit masks. Dropping p_j shifts the later elements down one place:
//
//   rank(T \ {p_j}) = sum_{i<j} C(p_i, i+1) + sum_{i>j} C(p_i, i)
//
// The states of a layer, (T, u) for each u in T, are numbered set by set
// (state_index), so that the states (T \ {u}, v) an edge v-u leads from lie
// together in the layer before (for_each_state).
//
// A layer can be walked by ranges of ranks (a subset is found from its rank
// in O(m)), so that threads share it.
//
// Precondition: 1 <= t <= m <= kMaxLayerElements. Time: O(t) per subset on
// top of the visitor, O(t) per state for its ways in. Tested in
// tests/subsets/subset_layers_test.cpp against ranks and positions found by search.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "model/network.h"

namespace priced_routes {

using SubsetMask = std::uint64_t;

// Whether `element` is in `set`.
constexpr bool holds(SubsetMask set, int element) { return ((set >> element) & 1u) != 0; }

// The most elements the subsets are taken from.
inline constexpr int kMaxLayerElements = 32;

// A mask holds every element, and so does the step to the next mask, which
// carries into bit m.
static_assert(kMaxLayerElements < std::numeric_limits<SubsetMask>::digits);

// The table behind binomial(): C(n, r) by Pascal's rule for n up to
// kMaxLayerElements and r up to one more, 0 where r > n.
inline constexpr auto kBinomialTable = [] {
  std::array<std::array<std::uint64_t, kMaxLayerElements + 2>, kMaxLayerElements + 1> c{};
  for (std::size_t i = 0; i <= kMaxLayerElements; ++i) {
    c[i][0] = 1;
    for (std::size_t j = 1; j <= i; ++j) c[i][j] = c[i - 1][j - 1] + c[i - 1][j];
  }
  return c;
}();

// C(n, r) for 0 <= n <= kMaxLayerElements and 0 <= r <= n + 1: 0 when r > n,
// as the ranks of for_each_subset need.
constexpr std::uint64_t binomial(int n, int r) {
  assert(n <= kMaxLayerElements && r <= n + 1);
  return kBinomialTable[at(n)][at(r)];
}

// The states (T, u) of the layer of t-subsets of {0..m-1}: C(m, t) sets, t
// nodes each.
constexpr std::size_t layer_states(int m, int t) { return binomial(m, t) * at(t); }

// The most states of a layer of subsets of {0..m-1}, counted in 64 bits.
constexpr std::uint64_t most_layer_states(int m) {
  std::uint64_t most = 0;
  for (int t = 1; t <= m; ++t) most = std::max(most, binomial(m, t) * static_cast<std::uint64_t>(t));
  return most;
}

// Every state of every layer has an index (state_index) in std::size_t.
static_assert(most_layer_states(kMaxLayerElements) <= std::numeric_limits<std::size_t>::max());

// One subset of a layer as handed to the visitor.
struct LayerSubset {
  SubsetMask mask;
  std::uint64_t rank;                           // colex rank among the subsets of its size
  std::span<const int> elements;                // p_0 < ... < p_{t-1}
  std::span<const std::uint64_t> without_rank;  // without_rank[j] = rank(T \ {p_j}); 0 when t = 1
};

// The t-subset of colex rank `rank` (below C(m, t)) as a mask: its largest
// element is the largest p with C(p, t) <= rank, and so on down.
constexpr SubsetMask subset_of_rank(int m, int t, std::uint64_t rank) {
  assert(1 <= t && t <= m && m <= kMaxLayerElements && rank < binomial(m, t));
  SubsetMask mask = 0;
  int p = m - 1;
  for (int i = t; i >= 1; --i) {
    while (binomial(p, i) > rank) --p;
    mask |= SubsetMask{1} << p;
    rank -= binomial(p, i);
    --p;
  }
  return mask;
}

// Calls visit(const LayerSubset&) for the t-subsets of {0..m-1} of ranks
// first..end-1 in rank order, until it returns false; returns false if it
// did. So that threads can share a layer by ranges of ranks.
template <class Visit>
bool for_each_subset(int m, int t, std::uint64_t first, std::uint64_t end, Visit&& visit) {
  assert(1 <= t && t <= m && m <= kMaxLayerElements && first <= end && end <= binomial(m, t));
  std::array<int, kMaxLayerElements> elements{};
  std::array<std::uint64_t, kMaxLayerElements> without{};
  if (first == end) return true;
  SubsetMask mask = subset_of_rank(m, t, first);
  for (std::uint64_t rank = first; rank < end; ++rank) {
    int count = 0;
    for (SubsetMask rest = mask; rest != 0; rest &= rest - 1) {
      elements[at(count++)] = std::countr_zero(rest);
    }
    // without[j] = (sum over i < j of C(p_i, i+1)) + (sum over i > j of C(p_i, i)).
    std::uint64_t after = 0;
    for (int j = t - 1; j >= 0; --j) {
      without[at(j)] = after;
      if (j > 0) after += binomial(elements[at(j)], j);
    }
    std::uint64_t before = 0;
    for (int j = 0; j < t; ++j) {
      without[at(j)] += before;
      before += binomial(elements[at(j)], j + 1);
    }
    const bool go_on = visit(LayerSubset{mask, rank, std::span<const int>(elements.data(), at(t)),
                                         std::span<const std::uint64_t>(without.data(), at(t))});
    if (!go_on) return false;
    // The next mask of the same population count (Gosper's hack).
    const SubsetMask lowest = mask & (~mask + 1);
    const SubsetMask carried = mask + lowest;
    mask = (((carried ^ mask) >> 2) / lowest) | carried;
  }
  return true;
}

// The same over every t-subset.
template <class Visit>
bool for_each_subset(int m, int t, Visit&& visit) {
  return for_each_subset(m, t, 0, binomial(m, t), std::forward<Visit>(visit));
}

// The index of the state (T, p_j) among the states of the layer of t-sets:
// rank(T) * t + j, so that the states of a set lie together, in the order of
// their nodes, and the sets in rank order.
constexpr std::size_t state_index(std::uint64_t rank, int t, int j) {
  assert(j < t || (t == 0 && j == 0));  // t = 0: where the states of the empty set would begin
  return rank * at(t) + at(j);
}

// One state (T, u) of a layer, as handed to the visitor of for_each_state.
struct LayerState {
  const LayerSubset& set;    // T
  int position;              // j, where u = p_j
  int node;                  // u
  std::size_t index;         // state_index(rank(T), |T|, j)
  std::size_t smaller_base;  // state_index(rank(T \ {u}), |T| - 1, 0): where the states of T \ {u} begin

  // Calls step(v, index of (T \ {u}, v)) for every v of T \ {u} in the mask
  // `from`, in increasing order: the ways into (T, u) by an edge v-u. The
  // index is smaller_base plus the position of v in T \ {u}.
  template <class Step>
  void for_each_way_in(SubsetMask from, Step&& step) const {
    const std::size_t j = at(position);
    for (std::size_t i = 0; i < j; ++i) {
      if (holds(from, set.elements[i])) step(set.elements[i], smaller_base + i);
    }
    for (std::size_t i = j + 1; i < set.elements.size(); ++i) {
      if (holds(from, set.elements[i])) step(set.elements[i], smaller_base + i - 1);
    }
  }
};

// Calls visit(const LayerState&) for every state (T, u) of the sets of ranks
// first..end-1 of the layer of t-subsets of {0..m-1}, in index order, until
// it returns false; returns false if it did. Same precondition as
// for_each_subset.
template <class Visit>
bool for_each_state(int m, int t, std::uint64_t first, std::uint64_t end, Visit&& visit) {
  return for_each_subset(m, t, first, end, [&](const LayerSubset& set) {
    for (int j = 0; j < t; ++j) {
      const LayerState state{set, j, set.elements[at(j)], state_index(set.rank, t, j),
                             state_index(set.without_rank[at(j)], t - 1, 0)};
      if (!visit(state)) return false;
    }
    return true;
  });
}

// The same over every state of the layer.
template <class Visit>
bool for_each_state(int m, int t, Visit&& visit) {
  return for_each_state(m, t, 0, binomial(m, t), std::forward<Visit>(visit));
}

}  // namespace priced_routes
