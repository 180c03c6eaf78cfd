// Passes over every route a pass admits (pass_terms.h), alone or shared out
// between threads, which both walking engines run through WalkSetup.
//
// The calling thread first tries a pass alone for serial_steps steps while
// there are no prefixes, so that small networks never pay for threads. Past
// that it throws its tallies away, cuts the search tree into about
// kPrefixTarget prefixes (route_prefixes.h; kept for later passes that cut
// no higher) in a shuffled but fixed order, so that the prefixes a stopped
// pass walked are a fair sample, and shares them out: the threads of one
// ThreadTeam, made at the first shared pass and kept for the answer's
// later passes, each take the next prefix from a shared index with a
// walker of their own (route_walker.h), and their tallies are added
// afterwards. A halted walker takes the prefixes left without walking them.
// Once every prefix is taken, a walker with none left walks the pieces of
// theirs that busy walkers hand out (route_walker.h), so that a few heavy
// prefixes at the end of a pass keep every thread busy, not one or two.
//
// A shared pass that aims (Pass::aim_cut_at) samples the first sixteenth of
// its prefixes, a fair sample as they are shuffled; from what they hold it
// may lower its cut for the rest, and a complete pass then tells the top it
// walked to. Alone, no thread waits for the sample: the cut is lowered for
// the prefixes begun after its last is done. Over ranks, the threads wait
// for it, and the sample is added up over the ranks, so every rank lowers
// alike.
//
// A pass may be told to stop once it has met more than some number of costs
// at or below the window's top, or, shared, once the prefixes walked whole
// project more than its aim; and may be given a deadline. A failure inside
// a shared pass (a walker's, say no memory for kept costs, or the progress
// sink's) halts it and reaches the caller of run_pass as the same exception.
//
// Over the ranks of a job (kit/job.h), each rank cuts the tree alike into
// about kPrefixTarget prefixes a rank and walks every ranks-th of them (in
// the shuffled order, so each rank's share is a fair sample too) on its own
// threads; the pass's tallies, its ends and its samples are then added up
// over the ranks, so every rank returns the same result and the engines
// above decide alike. A rank stops its share by the pass's own limits
// (stop_past, proven_at_least) on its own costs: the costs a stopped pass
// proves are then proven by the one rank alone. The serial try is walked
// alike by every rank; whether it ran out of time, agreed.
//
// Progress: each pass is a phase of pass_weight; within a shared pass the
// calling thread walks none itself but reports the share of the prefixes
// done (pass_progress.h). A walk alone reports only its end.
//
// Memory: per walker one histogram of the window's buckets (at most 2^16
// counts of 8 bytes) and its kept costs, plus the prefixes (51 bytes each).
// Tested through the walking engines (tests/walk/), which share passes from
// the first step and after a few hundred steps alone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/deadline.h"
#include "kit/job.h"
#include "kit/progress.h"
#include "kit/thread_team.h"
#include "model/network.h"
#include "model/route_graph.h"
#include "walk/completion_bounds.h"
#include "walk/pass_terms.h"
#include "walk/route_prefixes.h"

namespace priced_routes {

// What one pass was and did, for tuning (threshold-bench prints them).
struct PassRecord {
  Window window;
  Tally tally = Tally::count;
  PassEnd end = PassEnd::complete;
  std::uint64_t steps = 0;
  std::uint64_t met = 0;  // costs below or inside the window
  std::uint64_t pieces = 0;  // pieces of prefixes handed between walkers
  double seconds = 0;
};

// What every pass over one answer's routes shares: the bounds of its walk,
// how many threads walk and how long one walks alone, the prefixes once the
// tree has been cut for sharing, and the threads that share them.
struct WalkSetup {
  explicit WalkSetup(const RouteGraph& route_graph) : bounds(route_graph) {}

  RouteBounds bounds;  // tightened once the walks have taken kTightenPast steps
  unsigned threads = 1;
  std::uint64_t serial_steps = 0;
  bool give_up_past_serial_steps = false;  // a walk that would need sharing ends too_long instead
  const Deadline* deadline = nullptr;
  // Empty until a walk proves too long for one thread; then read only during a pass.
  std::vector<Prefix> prefixes{};  // this rank's share
  std::size_t prefixes_in_all = 0;  // of every rank
  Cost prefixes_cut = 0;  // the prefixes omit those whose cheapest completion lies above this
  PhaseProgress progress{nullptr};  // one phase per pass
  double pass_weight = 1;           // each pass's share of the run
  // Per prefix, its share of a pass for the progress reported; made and read
  // by the reporting thread alone, while the walkers walk.
  std::vector<double> prefix_weights{};
  std::uint64_t steps = 0;  // of every pass so far: the work done
  int passes = 0;
  std::vector<PassRecord> log{};  // one record per pass
  // The walkers of shared passes, and the caller while it reports; made at
  // the first shared pass.
  std::optional<ThreadTeam> team{};
  // The ranks that share each pass (the class comment); null: this process alone.
  Job* job = nullptr;
};

// Whether the setup's deadline has passed, on every rank alike: true on all
// where it has on any.
bool deadline_passed(WalkSetup& setup);

// The walks' steps past which their bounds are tightened before the next
// cut pass (RouteBounds::tighten, a few milliseconds at 49 nodes): passes
// grow about geometrically, so the ones still to come take many times
// this, and 5% to 25% fewer steps with the tight bounds (25% to 40% with
// the leaves).
inline constexpr std::uint64_t kTightenPast = std::uint64_t{1} << 14;

// One pass over every route the pass admits, alone or shared out; adds its
// steps to setup.steps and counts it in setup.passes.
PassResult run_pass(WalkSetup& setup, const Pass& pass);

}  // namespace priced_routes
