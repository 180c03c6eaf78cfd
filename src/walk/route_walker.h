// One thread's walk over route prefixes, with its own tallies, and what the
// walkers of one pass share: the costs they have published and whether they
// are to stop.
//
// The walk carries a route's weight and its edges' savings; a branch is cut
// as soon as the target cannot be reached through unvisited nodes, so every
// branch walked ends in at least one route, and, when the pass cuts above
// its window, as soon as its cheapest completion (completion_bounds.h) lies
// above the window. A walker looks at the shared stop and at the deadline
// every kCheckSteps steps and after each prefix, never in between.
//
// The cheapest completion avoids only node 1 and the node walked from, so
// on complete 49 and random 49 / 98 at k = 2^31 - 1 a fifth to a half of
// the steps lie in branches that end in no route within the window.
// Distances that avoid every visited node would cut 14 to 36% of the steps,
// at a Dijkstra a step; distances that avoid a prefix's nodes, a Dijkstra a
// prefix, cut 6 to 10% of them and took longer than they saved.
//
// This is the program's hottest loop (a threshold walk takes some 1e9
// steps): a step with more than one way on, some of them not next to the
// target, costs a flood fill over bit masks, O(n) word operations, and a
// route of L edges, in a threshold search's passes and where costs are
// kept, L/4 comparisons of four savings at once, which find the sides of
// the window its costs fall on without a branch (there that is as good as
// random from one edge to the next), then a tally update for each cost
// inside the window; in listing's passes L updates with a foreseen branch.
// Tested through the walking engines (tests/walk/).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/deadline.h"
#include "model/network.h"
#include "walk/completion_bounds.h"
#include "walk/pass_terms.h"
#include "walk/route_prefixes.h"

namespace priced_routes {

// Steps between a walker's looks at the shared stop and the deadline.
inline constexpr std::uint64_t kCheckSteps = 4096;

// What the walkers of one pass share: the costs at or below the window's top
// that they have published, and whether they are to stop.
struct PassState {
  std::atomic<std::uint64_t> met{0};
  std::atomic<std::uint64_t> whole{0};      // prefixes walked whole
  std::atomic<std::uint64_t> met_whole{0};  // their costs at or below the window's top
  std::atomic<bool> halt{false};
  std::atomic<bool> out_of_time{false};
};

// How a pass ended, by its shared state: out of time, stopped, or complete.
PassEnd end_of(const PassState& state);

// Where the walkers of one shared pass (or of one part of it) hand pieces of
// their prefixes to the walkers that have none left. Every walker calls
// begin() before it takes its first prefix and take() once it finds none,
// until take() says the part is done: when no walker walks and no piece is
// waiting, none can come.
class PieceExchange {
 public:
  // A walker begins: it may hand out pieces until its take() returns.
  void begin() { busy_.fetch_add(1, std::memory_order_relaxed); }
  // Whether some walker waits for a piece and none is waiting for it; read
  // by busy walkers at their looks.
  bool wanted() const { return wanted_.load(std::memory_order_relaxed); }
  // Adds `pieces` for the walkers that wait.
  void offer(const std::vector<Prefix>& pieces);
  // A walker with nothing left to walk: false once the part is done (or
  // abandoned), else true with `piece` its next prefix to walk.
  bool take(Prefix& piece);
  // A walker failed: every take() returns false from now on.
  void abandon();
  // Empty again, for the next part of a pass: no walker runs meanwhile.
  void restart();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Prefix> offered_;
  std::atomic<std::size_t> offered_count_{0};  // offered_.size(), for the walkers that spin
  std::atomic<int> busy_{0};  // walkers that have begun and not yet found the part done
  std::atomic<bool> wanted_{false};
  std::atomic<bool> abandoned_{false};
};

// One thread's walk over the prefixes it is given, with its own tallies.
class Walker {
 public:
  // A walk of `pass` over `bounds`' routes that gives up after `step_limit`
  // steps (kNoLimit: never) and halts past `deadline` (may be null).
  Walker(const RouteBounds& bounds, const Pass& pass, PassState& state, const Deadline* deadline,
         std::uint64_t step_limit);

  // Walks every route that extends `prefix` and that the pass admits; where
  // `may_hand_out` and a walker waits at `pieces` (hand_out_to), hands out
  // pieces of it instead of walking them.
  void walk(const Prefix& prefix, bool may_hand_out = false);
  // The tallies, with the steps taken.
  Tallies take_tallies() {
    tallies.steps = steps_;
    return std::move(tallies);
  }

  // Publishes the costs met at or below the window's top and halts the walk
  // when the pass is to stop or the deadline has passed.
  void check_in();

  // From the next prefix on, the walk cuts at the least of its pass's top
  // and `cut`, which another thread may lower meanwhile (route_passes.h).
  void follow_cut(const std::atomic<Cost>* cut) { shared_cut_ = cut; }
  // The exchange where this walker hands out pieces of its prefixes.
  void hand_out_to(PieceExchange* pieces) { pieces_ = pieces; }

  // True once the walk has taken more than step_limit steps and stopped short.
  bool abandoned() const { return !halted_ && steps_ > step_limit_; }
  bool halted() const { return halted_; }

  Tallies tallies;
  std::size_t prefixes_walked = 0;     // whole
  std::size_t prefixes_cut_short = 0;  // halted inside
  std::size_t prefixes_skipped = 0;    // taken after the halt
  std::uint64_t met_in_whole = 0;      // costs below or inside the window, of the prefixes walked whole

 private:
  void extend(int node, NodeSet visited, Cost sum, int depth, Cost best_saving);
  NodeSet ways_from(int node, NodeSet visited, Cost sum, int depth, Cost best_saving);
  void finish(Cost sum, int depth);
  void hand_out(int depth);

  const RouteBounds& bounds_;
  const Pass& pass_;
  PassState& state_;
  const Deadline* deadline_;
  std::uint64_t step_limit_;
  Cost cut_ = 0;  // the top of the branches walked: the pass's window top, or lower (follow_cut)
  const std::atomic<Cost>* shared_cut_ = nullptr;
  std::uint64_t steps_ = 0;
  std::uint64_t published_ = 0;  // of tallies.below + tallies.within, added to state_.met
  bool halted_ = false;
  // savings_[i] = w - w/2 of the route's edge i (from 0), below 2^30; a
  // multiple of four long, as the costs' sides are read four at a time.
  std::array<std::uint32_t, (kTableSize + 3) / 4 * 4> savings_{};
  // The walk's route: its nodes, and at each depth from the prefix's end
  // on, the ways on not yet done (the lowest the one being walked).
  std::array<std::uint8_t, kTableSize> route_{};
  std::array<NodeSet, kTableSize> ways_left_{};
  int prefix_depth_ = 0;  // edges of the prefix being walked
  PieceExchange* pieces_ = nullptr;
  bool hands_out_ = false;  // of the prefix being walked
};

// What halving an edge of weight `w` saves.
inline std::uint32_t saving_of(Weight w) { return static_cast<std::uint32_t>(w - w / 2); }

// Adds `part` to `total` (whose histogram, if any, is as long) and empties it.
void add_tallies(Tallies& total, Tallies& part);

}  // namespace priced_routes
