// The terms of one pass over the routes: what it is asked (the window of
// cost it looks at, what it tallies, whether it cuts above the window, when
// it stops) and what it returns (its tallies and how it ended). Both walking
// engines phrase their passes in these terms; route_walker.h walks them and
// route_passes.h runs them.
//
// A pass tallies per thread: the priced routes met, the costs below its
// window, those inside it (by bucket or kept), and adds the threads' tallies
// afterwards, so no answer depends on the threads or on who walks what.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/network.h"

namespace priced_routes {

inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The costs a pass looks at, lo..hi, and their buckets: a cost c falls in
// bucket (c - lo) >> shift.
struct Window {
  Cost lo = 0;
  Cost hi = 0;
  int shift = 0;

  std::size_t buckets() const { return static_cast<std::size_t>((hi - lo) >> shift) + 1; }
};

// lo..hi in at most 2^bits buckets of the narrowest power-of-two width.
inline Window split_window(Cost lo, Cost hi, int bits) {
  int shift = 0;
  while (((hi - lo) >> shift) >= (Cost{1} << bits)) ++shift;
  return {lo, hi, shift};
}

enum class Tally {
  count,      // priced routes only
  histogram,  // and the costs below and inside the window, these per bucket
  keep,       // and the costs below it, and every cost inside it
};

struct Pass {
  Tally tally = Tally::count;
  Window window;
  bool cut_above = false;          // skip branches whose every cost lies above window.hi
  std::uint64_t stop_past = kNoLimit;  // stop once more costs than this at or below window.hi are met
  // Also stop, when shared, once at least proven_at_least costs at or below
  // window.hi are met and those of the prefixes walked whole, scaled to all
  // prefixes, exceed projected_past: a pass far above its aim stops early
  // with what it proves (at least proven_at_least) and a fair sample.
  std::uint64_t proven_at_least = kNoLimit;
  std::uint64_t projected_past = kNoLimit;
  // Shared, with a histogram and cut above its window: once a sample of its
  // prefixes is walked (the first of them in their shuffled order), the pass
  // lowers its cut to the top of the first bucket where the costs that the
  // sample projects reach this many, so that a threshold set too high walks
  // about what was aimed at; kNoLimit: never.
  std::uint64_t aim_cut_at = kNoLimit;
  std::uint64_t known_below = 0;  // the costs below the window, where known exactly; else 0
};

struct Tallies {
  std::uint64_t count = 0;               // priced routes met (all of them when nothing is cut)
  std::uint64_t steps = 0;               // prefixes walked: the pass's work
  std::uint64_t pieces = 0;              // pieces of prefixes handed from one walker to others (route_walker.h)
  std::uint64_t below = 0;               // histogram, keep: costs below window.lo
  std::uint64_t within = 0;              // histogram, keep: costs inside the window
  std::vector<std::uint64_t> histogram;  // Tally::histogram: costs per bucket of the window
  std::vector<Cost> kept;                // Tally::keep: the costs inside the window, in no order
};

enum class PassEnd {
  complete,     // every route the pass admits was walked
  stopped,      // more than stop_past costs at or below window.hi were met
  out_of_time,  // the deadline passed
  too_long,     // a walk that had to stay alone (give_up_past_serial_steps) took more steps
};

struct PassResult {
  PassEnd end = PassEnd::complete;
  Tallies tallies;  // lower bounds of the pass's tallies when it did not complete
  // Stopped: about how many costs at or below the window's top the whole
  // pass holds per one met. From the prefixes walked whole (taken in a
  // shuffled order, so a fair sample): their costs over their share. Not
  // from every prefix begun: those cut short are most often the heaviest,
  // as a thread spends the most time in them. 1 when the pass stopped
  // while one thread walked the tree in order.
  double scale = 1;
  // Complete: the window's top the pass walked every cost up to, lower than
  // its own where the pass lowered its cut (aim_cut_at); its histogram then
  // ends at that top's bucket. Otherwise the pass's own top.
  Cost walked_to = 0;
};

}  // namespace priced_routes
