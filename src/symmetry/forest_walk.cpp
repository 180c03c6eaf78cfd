#include "symmetry/forest_walk.h"

namespace priced_routes {

bool walked(const std::vector<Pair>& component, int target, double largest_walk) {
  return forest_bound(component, target) <= largest_walk;
}

ForestWalk::ForestWalk(const std::vector<Pair>& pairs, int target, TallyShape shape, const Deadline* deadline,
                       std::vector<std::uint64_t>& tally)
    : pairs_(pairs), target_(target), shape_(shape), deadline_(deadline), tally_(tally) {
  for (int x = 0; x < kTableSize; ++x) end_[at(x)] = x;
}

bool ForestWalk::walk(std::size_t first) {
  constexpr std::uint64_t kDeadlineStride = 4096;
  if (subsets_++ % kDeadlineStride == 0 && passed(deadline_)) return false;
  ++tally_[shape_.index(pairs_in_, touched_inner_)];
  for (std::size_t p = first; p < pairs_.size(); ++p) {
    const auto [x, y] = pairs_[p];
    if (full(x) || full(y)) continue;
    const int end_x = end_[at(x)];
    const int end_y = end_[at(y)];
    if (end_x == y) continue;  // x and y end one path: the pair would close a cycle
    if ((end_x == 1 && end_y == target_) || (end_x == target_ && end_y == 1)) {
      // S joins 1 to n: only a route of exactly S, when S is that one path.
      if (touched_inner_ + touched_ends_ + fresh(x) + fresh(y) - (pairs_in_ + 1) == 1) {
        ((pairs_in_ + 1) % 2 == 0 ? lone_path_plus_ : lone_path_minus_) += static_cast<std::uint64_t>(pairs_in_ + 1);
      }
      continue;  // and no larger S passes a route: 1 and n are used up
    }
    join(x, y, end_x, end_y);
    const bool finished = walk(p + 1);
    leave(x, y, end_x, end_y);
    if (!finished) return false;
  }
  return true;
}

void ForestWalk::join(int x, int y, int end_x, int end_y) {
  touched_inner_ += fresh_inner(x, y);
  touched_ends_ += fresh_ends(x, y);
  degree_[at(x)] += 1;
  degree_[at(y)] += 1;
  end_[at(end_x)] = end_y;
  end_[at(end_y)] = end_x;
  ++pairs_in_;
}

void ForestWalk::leave(int x, int y, int end_x, int end_y) {
  end_[at(end_x)] = x;
  end_[at(end_y)] = y;
  degree_[at(x)] -= 1;
  degree_[at(y)] -= 1;
  touched_inner_ -= fresh_inner(x, y);
  touched_ends_ -= fresh_ends(x, y);
  --pairs_in_;
}

}  // namespace priced_routes
