// The frontier counter's counts of a state, in residues: per state the
// number N of its partial routes and the sum S of their edges, each as
// kModuli residues, index i of each half modulo kResidueModuli[first + i]
// (wide_count.h) for the `first` modulus of a pass. Residues add exactly in
// any order, so a count does not depend on how the states were shared out.
//
// Skipping an edge keeps (N, S); taking it gives (N, S + N); a route
// completed adds S + N to the priced count (a route of L edges is priced L
// ways), which is the S half of the totals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/wide_count.h"

namespace priced_routes {

// N then S, each as kModuli residues.
template <std::size_t kModuli>
using ResidueCounts = std::array<std::uint64_t, 2 * kModuli>;

// a + b modulo modulus `i` of kResidueModuli (both below it).
inline std::uint64_t add_residue(std::uint64_t a, std::uint64_t b, std::size_t i) {
  const std::uint64_t sum = a + b;  // below 2^64: the primes are below 2^63; wraps for 2^64 as meant
  if (i == 0) return sum;
  return sum >= kResidueModuli[i] ? sum - kResidueModuli[i] : sum;
}

// `more` added into `into`, for a pass from modulus `first`. (Written over
// the array's size 2 * kModuli, which deduces where kModuli would not.)
template <std::size_t kSize>
void add_counts(std::array<std::uint64_t, kSize>& into, const std::array<std::uint64_t, kSize>& more,
                std::size_t first) {
  for (std::size_t i = 0; i < kSize; ++i) into[i] = add_residue(into[i], more[i], first + i % (kSize / 2));
}

// The partial routes with the edge taken: (N, S) becomes (N, S + N).
template <std::size_t kSize>
std::array<std::uint64_t, kSize> with_edge_taken(std::array<std::uint64_t, kSize> counts, std::size_t first) {
  constexpr std::size_t kModuli = kSize / 2;
  for (std::size_t i = 0; i < kModuli; ++i) {
    counts[kModuli + i] = add_residue(counts[kModuli + i], counts[i], first + i);
  }
  return counts;
}

}  // namespace priced_routes
