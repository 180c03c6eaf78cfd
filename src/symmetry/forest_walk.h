// ForestWalk: the near-complete counter's tally of a component of missing
// pairs with few linear forests, by a depth-first walk over its subsets.
//
// The pairs are added in their fixed order, and every branch that stops
// being a linear forest with nodes 1 and n at path ends is cut: a pair at a
// node that is full (two pairs, or one at 1 or n), or one that closes a
// cycle. A subset that joins 1 to n is no forest of the tally: it passes a
// route only when it is that one path, counted at once as a lone route,
// and no larger subset passes one. At most 2^|pairs| subsets, far fewer
// when the pairs crowd on few nodes (forest_bound), a few nanoseconds each;
// memory: two entries per node. Tested in tests/symmetry/near_complete_test.cpp
// and against the frontier programme in tests/symmetry/forest_frontier_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/deadline.h"
#include "symmetry/forest_tally.h"

namespace priced_routes {

// Whether a component is walked: its bound on forests is at most
// `largest_walk`; the frontier programme takes the others.
bool walked(const std::vector<Pair>& component, int target, double largest_walk);

class ForestWalk {
 public:
  // Tallies into `tally` (of `shape`) the forests among `pairs`, whose
  // nodes lie in 1..target.
  ForestWalk(const std::vector<Pair>& pairs, int target, TallyShape shape, const Deadline* deadline,
             std::vector<std::uint64_t>& tally);

  // Walks every subset of the chosen pairs with pairs from `first` on
  // added; false once the deadline has passed.
  bool walk(std::size_t first);

  std::uint64_t lone_path_plus() const { return lone_path_plus_; }
  std::uint64_t lone_path_minus() const { return lone_path_minus_; }

 private:
  bool is_end(int x) const { return route_end(x, target_); }
  // Whether x can take no further pair: two already, or one at node 1 or n.
  bool full(int x) const { return degree_[at(x)] == 2 || (is_end(x) && degree_[at(x)] == 1); }
  int fresh(int x) const { return degree_[at(x)] == 0 ? 1 : 0; }
  // What the pair x-y adds to the inner nodes touched, and to 1 and n touched.
  int fresh_inner(int x, int y) const { return (is_end(x) ? 0 : fresh(x)) + (is_end(y) ? 0 : fresh(y)); }
  int fresh_ends(int x, int y) const { return (is_end(x) ? fresh(x) : 0) + (is_end(y) ? fresh(y) : 0); }

  // Adds the pair x-y, which joins the paths ending at end_x and end_y (an
  // untouched node is a path of its own, its own end).
  void join(int x, int y, int end_x, int end_y);
  // Takes back the pair join(x, y, end_x, end_y) added: the far ends point
  // at x and y again (each was its own end, or the near end of a path).
  void leave(int x, int y, int end_x, int end_y);

  const std::vector<Pair>& pairs_;
  int target_;
  TallyShape shape_;
  const Deadline* deadline_;
  std::vector<std::uint64_t>& tally_;
  std::array<int, kTableSize> degree_{};
  std::array<int, kTableSize> end_{};  // for a path end, the other end of its path; x itself for an untouched x
  int pairs_in_ = 0;
  int touched_inner_ = 0;
  int touched_ends_ = 0;  // of nodes 1 and n
  std::uint64_t subsets_ = 0;
  std::uint64_t lone_path_plus_ = 0;   // the priced routes of lone 1-n paths of an even number of pairs
  std::uint64_t lone_path_minus_ = 0;  // ... of an odd number
};

}  // namespace priced_routes
