#include "walk/route_walker.h"

#include <algorithm>
#include <bit>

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
    const Weight w = graph.weight[prefix.nodes[i - 1]][prefix.nodes[i]];
    savings_[i - 1] = w - w / 2;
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
    next &= ways.behind.within(room + best_saving) | ways.ahead.within(room);
    if ((next & ~node_bit(graph.n)) != 0) {
      // The ways on whose routes within the window all take the target next
      // are leaves: their routes, one each, are counted here, not walked.
      const NodeSet inner = ways.inner_behind.within(room + best_saving) | ways.inner_ahead.within(room);
      for (NodeSet leaves = next & ~inner & graph.neighbours[at(graph.n)]; leaves != 0; leaves &= leaves - 1) {
        const int leaf = std::countr_zero(leaves);
        const Weight w = graph.weight[at(node)][at(leaf)];
        const Weight last = graph.weight[at(leaf)][at(graph.n)];
        savings_[at(depth)] = w - w / 2;
        savings_[at(depth) + 1] = last - last / 2;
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
    const Cost saving = w - w / 2;
    savings_[at(depth)] = saving;
    if (step == graph.n) {
      finish(sum + w, depth + 1);
    } else {
      extend(step, visited | node_bit(step), sum + w, depth + 1, std::max(best_saving, saving));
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

// A whole route of `depth` edges and weight `sum`.
void Walker::finish(Cost sum, int depth) {
  tallies.count += static_cast<std::uint64_t>(depth);
  if (pass_.tally == Tally::count) return;
  // Locals, so that the loop need not reload them after every store.
  const Window window = pass_.window;
  const auto span = static_cast<std::uint64_t>(window.hi - window.lo);
  const Cost top = sum - window.lo;  // a cost's offset into the window is top - saving
  std::uint64_t below = 0;
  std::uint64_t within = 0;
  if (pass_.tally == Tally::histogram) {
    std::uint64_t* const buckets = tallies.histogram.data();
    // A pass that searches for a threshold (one that stops past a count of
    // costs) has its window amid the costs, so whether a cost falls inside
    // is as good as random from one edge to the next: no branch there, the
    // bucket masked to 0 outside (a choice the compiler made a branch of).
    // Elsewhere nearly all costs fall on one side (listing's first window
    // holds them all; a narrowed one, few), the branch is foreseen, and it
    // spares the additions of 0 to bucket 0, each waiting for the last.
    if (pass_.stop_past != kNoLimit) {
      for (std::size_t i = 0; i < at(depth); ++i) {
        const auto offset = static_cast<std::uint64_t>(top - savings_[i]);
        const auto inside = static_cast<std::uint64_t>(offset <= span);
        buckets[(offset >> window.shift) & (0 - inside)] += inside;
        within += inside;
        below += offset >> 63;
      }
    } else {
      for (std::size_t i = 0; i < at(depth); ++i) {
        const auto offset = static_cast<std::uint64_t>(top - savings_[i]);
        if (offset <= span) {
          ++buckets[offset >> window.shift];
          ++within;
        } else {
          below += offset >> 63;
        }
      }
    }
  } else {
    for (std::size_t i = 0; i < at(depth); ++i) {
      const Cost offset = top - savings_[i];
      if (static_cast<std::uint64_t>(offset) <= span) {
        tallies.kept.push_back(sum - savings_[i]);
        ++within;
      } else if (offset < 0) {
        ++below;
      }
    }
  }
  tallies.below += below;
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
