// The near-complete counter's closed form: the tallies of the components of
// missing pairs convolved into one tally of the whole network's linear
// forests, each total then priced by the routes of the complete network
// that pass a forest of its shape.
//
// A route passes a forest S of `pairs` pairs, with c paths clear of nodes 1
// and n and f inner nodes untouched, in 2^c sum_j C(f, j) (c + j)! ways of
// |S| + c + j + 1 edges (see near_complete.h), so
//
//   term(|S|, c, f) = 2^c sum_j C(f, j) (c + j)! (|S| + c + j + 1).
//
// Time: a convolution step is the product of the filled cells of the two
// tallies, a term O(f c). Memory: two tallies of WideCount and a marker per
// cell (TallyShape::bytes). Tested against routes counted one by
// one in tests/symmetry/forest_terms_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/wide_count.h"
#include "symmetry/forest_tally.h"

namespace priced_routes {

// The priced routes of the complete network that pass a linear forest of
// `pairs` pairs with `inner_paths` paths clear of nodes 1 and n, leaving
// `untouched` inner nodes.
WideCount forest_term(int pairs, int inner_paths, int untouched);

// The linear forests of the components added so far, by tally index,
// starting from the empty forest alone.
class ForestConvolution {
 public:
  explicit ForestConvolution(TallyShape shape);

  // Joins the forests so far with each of a component's (its tally, of the
  // whole network's shape).
  void add_component(const std::vector<std::uint64_t>& tally);

  // Adds every total, priced by forest_term, to `sum` by its sign.
  void price(SignedCount& sum) const;

 private:
  TallyShape shape_;
  std::vector<WideCount> forests_;     // forests_[i]: the forests so far with the tally of index i
  std::vector<WideCount> next_;        // the next component's, zero but while adding
  std::vector<std::size_t> filled_{0};  // the indices of forests_ that are not zero
  std::vector<char> filling_;          // per cell of next_: listed in the next filled_ already
};

}  // namespace priced_routes
