#include "walk/route_walker.h"

#include <algorithm>
#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit/threads.h"

namespace priced_routes {

// Counts are 64-bit words. The walk meets routes one at a time and adds at
// most 48 priced routes per route, so reaching 2^64 would take over 3.8e17
// routes: more than ten years at a billion routes a second. No walk that
// ends can overflow.

PassEnd end_of(const PassState& state) {
  if (state.out_of_time.load()) return PassEnd::out_of_time;
  return state.halt.load() ? PassEnd::stopped : PassEnd::complete;
}

void PieceExchange::offer(const std::vector<Prefix>& pieces) {
  {
    const std::lock_guard lock(mutex_);
    offered_.insert(offered_.end(), pieces.begin(), pieces.end());
    offered_count_.store(offered_.size(), std::memory_order_relaxed);
    wanted_.store(false, std::memory_order_relaxed);
  }
  changed_.notify_all();
}

bool PieceExchange::take(Prefix& piece) {
  // Whether there is something to do: a piece, the part done or abandoned.
  const auto changed = [this] {
    return offered_count_.load(std::memory_order_relaxed) != 0 || busy_.load(std::memory_order_relaxed) == 0 ||
           abandoned_.load(std::memory_order_relaxed);
  };
  std::unique_lock lock(mutex_);
  busy_.fetch_sub(1, std::memory_order_relaxed);
  for (bool spun = false;; spun = true) {
    if (abandoned_.load(std::memory_order_relaxed)) return false;
    if (!offered_.empty()) {
      piece = offered_.back();
      offered_.pop_back();
      offered_count_.store(offered_.size(), std::memory_order_relaxed);
      busy_.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    // No walker walks, so none will hand out more: this part is done.
    if (busy_.load(std::memory_order_relaxed) == 0) {
      wanted_.store(false, std::memory_order_relaxed);
      lock.unlock();
      changed_.notify_all();
      return false;
    }
    wanted_.store(true, std::memory_order_relaxed);
    if (spun) {
      changed_.wait(lock, changed);
    } else {
      // Most waits end soon (a pass ends, or a piece comes at a walker's
      // next look): a spin first spares short passes the sleeps and wakes.
      lock.unlock();
      spin_until(changed);
      lock.lock();
    }
  }
}

void PieceExchange::abandon() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
}

void PieceExchange::restart() {
  offered_.clear();
  offered_count_.store(0);
  busy_.store(0);
  wanted_.store(false);
  abandoned_.store(false);
}

Walker::Walker(const RouteBounds& bounds, const Pass& pass, PassState& state, const Deadline* deadline,
               std::uint64_t step_limit)
    : bounds_(bounds), pass_(pass), state_(state), deadline_(deadline), step_limit_(step_limit), cut_(pass.window.hi) {
  if (pass.tally == Tally::histogram) tallies.histogram.assign(pass.window.buckets(), 0);
}

void Walker::check_in() {
  if (halted_) return;
  bool halt = state_.halt.load(std::memory_order_relaxed);
  if (!halt && pass_.stop_past != kNoLimit) {
    const std::uint64_t met = tallies.below + tallies.within;
    const std::uint64_t fresh = met - published_;
    published_ = met;
    halt = state_.met.fetch_add(fresh, std::memory_order_relaxed) + fresh > pass_.stop_past;
  }
  if (!halt && passed(deadline_)) {
    state_.out_of_time.store(true, std::memory_order_relaxed);
    halt = true;
  }
  if (halt) {
    state_.halt.store(true, std::memory_order_relaxed);
    halted_ = true;
    step_limit_ = 0;  // every level of the walk returns at its next step
  }
}

void Walker::walk(const Prefix& prefix, bool may_hand_out) {
  const RouteGraph& graph = bounds_.graph;
  const PrefixState state = state_of(graph, prefix);
  for (std::size_t i = 1; i < prefix.length; ++i) {
    savings_[i - 1] = saving_of(graph.weight[prefix.nodes[i - 1]][prefix.nodes[i]]);
  }
  const int depth = prefix.length - 1;
  std::copy_n(prefix.nodes.begin(), prefix.length, route_.begin());
  prefix_depth_ = depth;
  hands_out_ = may_hand_out && pieces_ != nullptr;
  if (shared_cut_ != nullptr) cut_ = std::min(cut_, shared_cut_->load(std::memory_order_relaxed));
  if (pass_.cut_above &&
      cheapest_completion(bounds_.to_target, prefix.end(), state.sum, state.best_saving) > cut_) {
    return;  // cut at a prefix made for a higher cut
  }
  if (prefix.end() == graph.n) {
    finish(state.sum, depth);
  } else {
    extend(prefix.end(), state.visited, state.sum, depth, state.best_saving);
  }
}

// The ways on to walk from `node` (not the target, still able to reach it),
// after `depth` edges of weight `sum` whose largest saving is best_saving;
// the leaves among them are counted here.
inline NodeSet Walker::ways_from(int node, NodeSet visited, Cost sum, int depth, Cost best_saving) {
  const RouteGraph& graph = bounds_.graph;
  NodeSet next = graph.neighbours[at(node)] & ~visited;
  if (pass_.cut_above) {
    // The ways on whose cheapest completion lies above the window are cut
    // before the flood, which is most of a step's work, reading only the
    // fronts of the node's sorted ways on (WaysOn). So a node walked may be
    // one that cannot reach the target (when the flood was skipped for a
    // single way on): its walk ends within a few steps, as each way on is
    // again cut or flooded.
    // room + best_saving >= 0, as this node passed its parent's cut; room
    // itself is negative when only halving an edge behind keeps it within.
    const NodeWays& ways = bounds_.ways[at(node)];
    const Cost room = cut_ - sum;
    const WaysWithin behind = ways.behind.within(room + best_saving);
    const WaysWithin ahead = ways.ahead.within(room);
    next &= behind.ways | ahead.ways;
    if ((next & ~node_bit(graph.n)) != 0) {
      // The ways on whose routes within the window all take the target next
      // are leaves: their routes, one each, are counted here, not walked.
      const NodeSet inner = behind.inner | ahead.inner;
      for (NodeSet leaves = next & ~inner & graph.neighbours[at(graph.n)]; leaves != 0; leaves &= leaves - 1) {
        const int leaf = std::countr_zero(leaves);
        const Weight w = graph.weight[at(node)][at(leaf)];
        const Weight last = graph.weight[at(leaf)][at(graph.n)];
        savings_[at(depth)] = saving_of(w);
        savings_[at(depth) + 1] = saving_of(last);
        finish(sum + w + last, depth + 2);
      }
      next &= inner | node_bit(graph.n);
    }
  }
  // Without a cut, some unvisited neighbour leads on to the target through
  // unvisited nodes, since this node could reach it; when there is only
  // one, it is that one. The target's neighbours reach it at once: only
  // the others are flooded for.
  if ((next & (next - 1)) != 0) {
    const NodeSet direct = next & (graph.neighbours[at(graph.n)] | node_bit(graph.n));
    if (next != direct) next = direct | live_among(graph, next & ~direct, bounds_.nodes & ~visited);
  }
  return next;
}

// The walk from `node` (not the target, still able to reach it), after
// `depth` edges of weight `sum` whose largest saving is best_saving: each
// node entered is a step, its ways on taken in ascending order, the target
// last.
void Walker::extend(int node, NodeSet visited, Cost sum, int depth, Cost best_saving) {
  if (++steps_ > step_limit_) return;
  if (steps_ % kCheckSteps == 0) {
    check_in();
    if (hands_out_ && !halted_ && pieces_->wanted()) hand_out(depth);
  }
  const RouteGraph& graph = bounds_.graph;
  route_[at(depth)] = static_cast<std::uint8_t>(node);
  // The loop's ways live in ways_left_, where hand_out may take them.
  NodeSet& next = ways_left_[at(depth)];
  for (next = ways_from(node, visited, sum, depth, best_saving); next != 0 && steps_ <= step_limit_;
       next &= next - 1) {
    const int step = std::countr_zero(next);
    const Weight w = graph.weight[at(node)][at(step)];
    const std::uint32_t saving = saving_of(w);
    savings_[at(depth)] = saving;
    if (step == graph.n) {
      finish(sum + w, depth + 1);
    } else {
      extend(step, visited | node_bit(step), sum + w, depth + 1, std::max(best_saving, Cost{saving}));
    }
  }
}

// Hands out the ways not yet tried at the shallowest level above `depth`
// that has any, each with the route to it as a prefix; this walk then ends
// that level with the way it is walking.
void Walker::hand_out(int depth) {
  for (int level = prefix_depth_; level < depth; ++level) {
    NodeSet& left = ways_left_[at(level)];
    const NodeSet untried = left & (left - 1);
    if (untried == 0) continue;
    std::vector<Prefix> pieces;
    for (NodeSet ways = untried; ways != 0; ways &= ways - 1) {
      Prefix piece;
      std::copy_n(route_.begin(), level + 1, piece.nodes.begin());
      piece.nodes[at(level) + 1] = static_cast<std::uint8_t>(std::countr_zero(ways));
      piece.length = static_cast<std::uint8_t>(level + 2);
      pieces.push_back(piece);
    }
    pieces_->offer(pieces);
    tallies.pieces += pieces.size();
    left ^= untried;  // only once offered: a failure to offer leaves them here
    return;
  }
}

namespace {

// Of a route's costs, how many fall below a window, and the edges of those
// inside it as a bit mask.
struct CostSides {
  std::uint64_t below = 0;
  std::uint64_t inside = 0;
};

// The sides of the costs of the first `edges` savings of a route of weight
// `sum`. A saving is below 2^30 and a cost's side turns on the saving alone
// (above sum - lo: below the window; above sum - hi - 1: at most its top),
// so four savings are compared at once in 32-bit lanes against those
// limits held to the lanes' range; the lanes past `edges` are masked off
// (savings holds a multiple of four). The costs below are counted four
// lanes at a time from a table, as a machine without a popcount
// instruction would call a library function for each route.
CostSides sides_of(const std::uint32_t* savings, int edges, Cost sum, const Window& window) {
  constexpr std::array<std::uint8_t, 16> kBitsSet{0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  const auto lane = [](Cost limit) {
    return static_cast<std::int32_t>(std::clamp<Cost>(limit, -1, std::numeric_limits<std::int32_t>::max()));
  };
  const std::int32_t below_past = lane(sum - window.lo);
  const std::int32_t top_past = lane(sum - window.hi - 1);
  CostSides sides;
  for (int i = 0; i < edges; i += 4) {
    const unsigned lanes = edges - i >= 4 ? 15u : (1u << (edges - i)) - 1;
#if defined(__SSE2__)
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(savings + i));
    const auto past = [&](std::int32_t limit) {
      return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(four, _mm_set1_epi32(limit)))));
    };
#else
    const auto past = [&](std::int32_t limit) {
      unsigned bits = 0;
      for (int j = 0; j < 4; ++j) bits |= static_cast<unsigned>(static_cast<std::int32_t>(savings[i + j]) > limit) << j;
      return bits;
    };
#endif
    const unsigned below = past(below_past) & lanes;
    sides.below += kBitsSet[below];
    sides.inside |= static_cast<std::uint64_t>(past(top_past) & lanes & ~below) << i;
  }
  return sides;
}

}  // namespace

// A whole route of `depth` edges and weight `sum`. A pass that searches for
// a threshold (one that stops past a count) has its window amid the costs,
// and a pass that keeps costs a narrow one: there the sides of a route's
// costs come first, four at a time, then a tally update for each cost
// inside alone. Listing's windows hold nearly every cost (its first) or
// few, and a narrowing pass's few: one pass over the costs with a foreseen
// branch is cheaper there (reading the sides first made listing's first
// pass 1.2 to 1.3 times slower on complete networks).
void Walker::finish(Cost sum, int depth) {
  tallies.count += static_cast<std::uint64_t>(depth);
  if (pass_.tally == Tally::count) return;
  const Window window = pass_.window;
  const Cost top = sum - window.lo;  // a cost's offset into the window is top - saving
  std::uint64_t* const buckets = tallies.histogram.data();
  std::uint64_t within = 0;
  if (pass_.tally == Tally::histogram && pass_.stop_past == kNoLimit) {
    const auto span = static_cast<std::uint64_t>(window.hi - window.lo);
    std::uint64_t below = 0;
    for (std::size_t i = 0; i < at(depth); ++i) {
      const auto offset = static_cast<std::uint64_t>(top - savings_[i]);
      if (offset <= span) {
        ++buckets[offset >> window.shift];
        ++within;
      } else {
        below += offset >> 63;
      }
    }
    tallies.below += below;
  } else {
    const CostSides sides = sides_of(savings_.data(), depth, sum, window);
    tallies.below += sides.below;
    for (std::uint64_t inside = sides.inside; inside != 0; inside &= inside - 1, ++within) {
      const Cost saving = savings_[at(std::countr_zero(inside))];
      if (pass_.tally == Tally::histogram) {
        ++buckets[static_cast<std::uint64_t>(top - saving) >> window.shift];
      } else {
        tallies.kept.push_back(sum - saving);
      }
    }
  }
  tallies.within += within;
}

void add_tallies(Tallies& total, Tallies& part) {
  total.count += part.count;
  total.steps += part.steps;
  total.pieces += part.pieces;
  total.below += part.below;
  total.within += part.within;
  for (std::size_t b = 0; b < part.histogram.size(); ++b) total.histogram[b] += part.histogram[b];
  total.kept.insert(total.kept.end(), part.kept.begin(), part.kept.end());
  part = Tallies{};
}

}  // namespace priced_routes
