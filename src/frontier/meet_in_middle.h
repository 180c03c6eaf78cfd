// Meet in the middle: the k-th smallest priced cost on networks with a
// narrow frontier, for ranks far too large to walk one by one.
//
// The states of the frontier plan (frontier_plan.h, frontier_moves.h) are
// built once, every layer, with their moves, by the layer builder the
// frontier engine uses too (frontier_layers.h); then per state and value of
// the half-price bit (a payload) the least cost of a prefix from node 1 and
// the least cost of a completion to node n (meet_layers.h). A pass at
// threshold T (meet_pass.h) keeps two sets of cost lists (meet_lists.h,
// with multiplicities):
//   - forward, per payload of a layer, the costs c of the partial routes
//     from node 1 with c + (least completion) <= T;
//   - backward, per payload of a layer, the costs b of the completions
//     (with the half price still to pay when the bit says it is unused)
//     with b + (least prefix) <= T.
// The two ends advance one layer at a time, always the side holding fewer
// entries, until they meet at a middle layer. There the priced routes of
// cost at most t <= T are the pairs (a, b) of one payload with a + b <= t
// (two pointers over the sorted lists, meet_middle_count.h), plus those
// completed before the middle. Each payload's partial route and completion
// join into one route, and every route splits at the middle one way, so
// nothing is counted twice.
//
// The search (meet_in_middle.cpp): T starts at the cheapest priced cost c0
// and grows its distance above c0 by doubling, or, once a pass counts a few
// hundred routes, by the power law read off the counts at that distance and
// at half of it, aiming at kMeetAim * k routes (at most doubling). The first
// pass with at least k costs at or below T gives the k-th by bisection on t
// over its lists. With fewer than k priced routes T reaches the sum of all
// weights and the answer is none.
//
// List entries take 8 bytes where every cost is below 2^39, multiplicities
// saturating at 2^24 - 1, else 12, saturating at 2^32 - 1 (every k is below
// that): counts compared with k are exact below the cap. A run in narrow
// entries whose multiplicities saturated below k starts again in wide ones
// (meet_lists.h). The threads of one ThreadTeam share the payloads of each
// layer step in chunks, and the middle count in slices.
//
// Memory: the state graph (about 50 bytes per state with the least costs,
// meet_layers.h), two layers of lists per side, the runs and tasks of the
// layer being made, and at the middle the tasks of the count and a word
// of running sums for every 64 backward entries, and the mappings of
// lists done with, kept for the lists made next while there is room
// (meet_lists.h); counted as they grow and kept within the budget, which
// is at most kMeetMemoryCeiling whatever the caller allows. A pass past it
// is tried once more, nearer: at the distance the power law gives for
// kMeetTightAim times k routes (without a power law yet, or where it
// reaches no nearer, the geometric mean of the distances of the last pass
// that fit and this one), and later passes stay short of the distance that
// did not fit; when that is not nearer by enough, or an earlier pass
// foresaw a pass aimed at k past the budget (meet_in_middle.cpp), or the
// second try does not fit either, the engine declines. The lists at the
// middle hold about the root of the pairs they count, so a pass that did
// not fit aiming past k seldom fits aiming at k, but one that outgrew it by
// doubling its distance often leaves room for one nearer. King grids of
// 4x10 with weights to 2^31 - 1 at k = 2^31 - 1, in narrow entries, peak
// at 190 to 460 MB in all on seven seeds of eight; the eighth needs 760 MB
// and declines.
//
// Progress: the share done, told to MeetInMiddleOptions::progress from the
// calling thread after every layer step and every halving of the
// bisection: the entries made over those expected, the last pass's
// foreseen from the one before as the estimate scales its sample; the
// bisection the last twentieth (kPassesShare, meet_in_middle.cpp).
//
// The estimate, beside the search in meet_in_middle.cpp, is a short run at
// a small rank, scaled by the rates of meet_rates.h, its rate timed from
// that run. Tested in tests/frontier/meet_in_middle_test.cpp and by the
// shared engine suite ("meet-in-middle": a counter's count, this engine's k-th).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "frontier/meet_rates.h"
#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/memory_budget.h"
#include "kit/progress.h"
#include "model/answer.h"
#include "model/prepared_network.h"

namespace priced_routes {

// A pass aims at this many times k routes at or below its threshold.
inline constexpr double kMeetAim = 1.5;

// The most meeting in the middle holds, whatever budget it is given: past
// it the lists of the widest plans it is chosen for (king grids of 4x10
// with weights to 2^31 - 1 at k = 2^31 - 1, up to three quarters of a
// gigabyte even in narrow entries) would
// crowd out everything else the program and the machine run. Counted as the
// budget counts, it keeps the whole process within 512 MB: the rest is the
// allocator's slack, the stacks and the program itself.
inline constexpr std::size_t kMeetMemoryCeiling = std::size_t{480} << 20;

// The widest frontier worth meeting in the middle on: past it the lists
// outgrew the memory budget on every benchmark network (king grids of 7x7,
// width 9; random networks of 49 nodes, width 12), after tens of seconds;
// up to it (king grids of 4x10 and 3x12, grids of 7x7) it was two to four
// times faster than the walk.
inline constexpr int kMeetWidestFrontier = 8;

struct MeetInMiddleStats {
  int passes = 0;
  std::size_t states = 0;         // of all layers
  int middle_layer = 0;           // where the last pass met
  std::uint64_t entries = 0;      // list entries made over all passes
  std::size_t middle_entries = 0; // both sides' entries at the middle in the last pass
  std::size_t peak_bytes = 0;
  double graph_seconds = 0;       // building the state graph and its least costs
  double pass_seconds = 0;        // the passes and the bisection after them
  std::uint64_t last_pass_entries = 0;  // the entries of the last pass that met
  double last_pass_seconds = 0;         // its seconds, with the bisection after it
  double first_pass_seconds = 0;        // the first pass's, its lists nearly empty: a pass's cost over the states
  std::size_t entry_bytes = 0;          // of a list entry: 8 where the costs fit them (meet_lists.h), else 12
  bool narrow_saturated = false;        // the narrow entries saturated below k and the run began again in wide ones
};

struct MeetInMiddleOptions {
  unsigned threads = 0;                               // 0: usable_cpus(); at most kMaxThreads (kit/threads.h)
  std::size_t memory_budget = kDefaultMemoryBudget;  // bytes, at most kMeetMemoryCeiling counted; past it the engine declines
  const Deadline* deadline = nullptr;                 // looked at every layer; past it the engine declines
  std::optional<std::uint64_t> known_count{};         // the priced routes, when known: a k past it is answered at once
  std::size_t slice_entries = std::size_t{1} << 15;   // longer lists are merged and counted in parts, shared out
  MeetInMiddleStats* stats = nullptr;                 // filled in when not null
  ProgressSink* progress = nullptr;                   // told the share done, from the calling thread; may be null
};

// The k-th smallest priced cost, or none when the plan is wider than
// kMaxFrontierWidth, the budget runs out or the deadline passes.
std::optional<RankedCost> meet_in_middle_kth(const PreparedNetwork& network, std::int32_t k,
                                             const MeetInMiddleOptions& options = {});

// The time on `threads` threads and the bytes of meet_in_middle_kth, from a
// run at rank min(k, sample_rank) as above; `rates`, when not null, gets
// the rates it read. Not sure: the lists grow faster or slower than the
// power says. None (with the bytes foreseen) where those bytes pass twice
// the budget, at most kMeetMemoryCeiling.
Estimate meet_in_middle_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                                 std::size_t memory_budget = kDefaultMemoryBudget,
                                 MeetInMiddleRates* rates = nullptr);

}  // namespace priced_routes
