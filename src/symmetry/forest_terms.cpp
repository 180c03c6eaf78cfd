/*
 * Multiplies the forest tallies of separate components into one, then turns each total into priced
 * routes. Components are added one at a time, and pricing reads the result without changing it. A
 * list of filled cells lets both steps skip the zeros.
 */
#include "symmetry/forest_terms.h"

#include <utility>

namespace priced_routes {

// For one pair, one inner path and one untouched node, j = 0 gives 1 * 3 and j = 1 gives 2 * 4, so
// the result is 2 * 11 = 22.
WideCount forest_term(int pairs, int inner_paths, int untouched) {
  WideCount sum;
  WideCount falling(1);  // f! / (f - j)!
  for (int j = 0; j <= untouched; ++j) {
    if (j > 0) falling *= at(untouched - j + 1);
    WideCount term = falling;
    for (int i = 1; i <= inner_paths; ++i) term *= at(j + i);  // with falling: C(f, j) (c + j)!
    term *= at(pairs + inner_paths + j + 1);
    sum += term;
  }
  sum *= std::uint64_t{1} << inner_paths;
  return sum;
}

ForestConvolution::ForestConvolution(TallyShape shape)
    : shape_(shape), forests_(shape.cells()), next_(shape.cells()), filling_(shape.cells(), 0) {
  forests_.at(0) = WideCount(1);  // the empty forest; at(), as GCC cannot see that a tally has cells
}

void ForestConvolution::add_component(const std::vector<std::uint64_t>& tally) {
  std::vector<std::pair<std::size_t, std::uint64_t>> entries;
  for (std::size_t t = 0; t < tally.size(); ++t) {
    if (tally[t] != 0) entries.emplace_back(t, tally[t]);
  }
  std::vector<std::size_t> next_filled;
  for (const std::size_t g : filled_) {
    for (const auto& [t, subsets] : entries) {
      WideCount joined = forests_[g];
      joined *= subsets;
      // With 3 inner nodes a row has 4 cells: (1 pair, 2 touched) at 6 and (1, 1) at 5 meet at 11,
      // which is (2, 3).
      next_[g + t] += joined;
      if (filling_[g + t] == 0) {
        filling_[g + t] = 1;
        next_filled.push_back(g + t);
      }
    }
    // Clearing each spent cell leaves next_ all zero after the swap, ready for another component.
    forests_[g] = WideCount(0);
  }
  for (const std::size_t i : next_filled) filling_[i] = 0;
  std::swap(forests_, next_);
  filled_ = std::move(next_filled);
}

void ForestConvolution::price(SignedCount& sum) const {
  for (const std::size_t i : filled_) {
    const int pairs = shape_.pairs_of(i);
    const int touched = shape_.touched_of(i);
    sum.add(pairs, forest_term(pairs, touched - pairs, shape_.inner - touched) * forests_[i]);
  }
}

}  // namespace priced_routes
