// The walk over route prefixes that the listing engine and the threshold
// walk share: the distances that bound a prefix's cheapest completion, the
// cut of the search tree into prefixes, one thread's walk with its tallies,
// a pass over every route (alone first, then shared by an atomic index),
// and the narrowing of a window of cost to the rank-th cost in it.
//
// A route of weight sum S whose edges save s_1..s_L (s = w - w/2) gives the
// L priced costs S - s_i. The walk carries S and the savings; a branch is
// cut as soon as the target cannot be reached through unvisited nodes, so
// every branch walked ends in at least one route, and, when a pass cuts
// above its window, as soon as its cheapest completion (its weight plus the
// shortest distance on to n, halving an edge still to come or the largest
// saving already behind it) lies above the window.
//
// A pass tallies per thread: the priced routes met, the costs below its
// window, those inside it (by bucket or kept), and adds the threads' tallies
// afterwards, so no answer depends on the threads or on who walks what. A
// pass may be told to stop once it has met more than some number of costs
// at or below the window's top, and may be given a deadline; walkers look at
// both every kCheckSteps steps and after each prefix, never in between.
//
// Tested through tests/listing_engine_test.cpp, tests/threshold_walk_test.cpp
// and the shared engine suite.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "kit/deadline.h"
#include "kit/progress.h"
#include "model/network.h"
#include "model/route_graph.h"

namespace priced_routes {

// The distance of a node cut off from the target. Real distances lie below
// 2^37 (at most 48 weights below 2^31). A quarter of the largest Cost is far
// above them and still leaves room: the sentinel plus weights, minus
// savings, even two sentinels added, fit in 64 bits, so a bound built on a
// cut-off node compares as too far instead of overflowing.
inline constexpr Cost kNoRoute = std::numeric_limits<Cost>::max() / 4;
inline constexpr std::size_t kPrefixTarget = 4096;  // about this many prefixes, so threads finish close together
inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// Steps between a walker's looks at the shared stop and the deadline.
inline constexpr std::uint64_t kCheckSteps = 4096;

// The cheapest walks (not only simple routes) from each node to the target,
// so they bound every completion of a route prefix from below.
struct TargetDistances {
  std::array<Cost, kTableSize> full{};    // every edge at full price; kNoRoute when cut off
  std::array<Cost, kTableSize> halved{};  // at least one edge, exactly one of them at half price
};

// Dijkstra from the target over (node, nothing halved yet) and (node, one
// edge halved). O(n^2) on at most 98 states.
TargetDistances target_distances(const RouteGraph& graph);

// The nodes of `candidates` that reach the target through `allowed`: a
// flood from the target that stops once it has met every candidate.
inline NodeSet live_among(const RouteGraph& graph, NodeSet candidates, NodeSet allowed) {
  return candidates & reachable(graph, graph.n, allowed, candidates);
}

// Per node, its ways on sorted by the two parts of their cheapest
// completion, so that a walk cut at a threshold looks only at the ways on
// that pass it, however many neighbours the node has. From `node` of weight
// `sum` so far and largest saving `best`, the cheapest completion through a
// neighbour c (edge weight w) is the least of
//   behind: sum - best + (w + full[c])                halving an edge walked,
//   ahead:  sum + min(w/2 + full[c], w + halved[c])   halving this one or a later,
// so the ways on within a threshold T are two runs from the front of the
// lists: keys up to T - sum + best, and keys up to T - sum. An entry is
// key << 6 | c, sorted as a number; keys are capped below 2^57.
struct WaysOn {
  std::array<std::array<std::uint64_t, kTableSize>, kTableSize> behind{};
  std::array<std::array<std::uint64_t, kTableSize>, kTableSize> ahead{};
  std::array<std::uint8_t, kTableSize> count{};  // neighbours per node
};
WaysOn ways_on(const RouteGraph& graph, const TargetDistances& to_target);

// No route weighs more than the n - 1 heaviest edges: no priced cost reaches this.
Cost heaviest_route_bound(const RouteGraph& graph);

// A route prefix from node 1: nodes[0] = 1, ..., nodes[length - 1] its end,
// which is the target or a node that can still reach it.
struct Prefix {
  std::array<std::uint8_t, kTableSize> nodes{};
  std::uint8_t length = 0;

  int end() const { return nodes[length - 1u]; }
  static Prefix root();
};

// Knuth's estimate of the priced routes that extend `prefix`, the mean of
// `walks` random walks on from it (each step one of the live ways on, at
// random; the product of the ways met times the route's edges).
double estimated_routes_below(const RouteGraph& graph, NodeSet nodes, const Prefix& prefix, int walks,
                              std::mt19937_64& random);

// The costs a pass looks at, lo..hi, and their buckets: a cost c falls in
// bucket (c - lo) >> shift.
struct Window {
  Cost lo = 0;
  Cost hi = 0;
  int shift = 0;

  std::size_t buckets() const { return static_cast<std::size_t>((hi - lo) >> shift) + 1; }
};

// lo..hi in at most 2^bits buckets of the narrowest power-of-two width.
Window split_window(Cost lo, Cost hi, int bits);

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
};

struct Tallies {
  std::uint64_t count = 0;               // priced routes met (all of them when nothing is cut)
  std::uint64_t steps = 0;               // prefixes walked: the pass's work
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
};

// What every pass over the routes shares: the graph and the distances that
// bound its walk, how many threads walk and how long one walks alone, and the
// prefixes once the tree has been cut for sharing.
struct WalkSetup {
  explicit WalkSetup(const RouteGraph& route_graph);

  const RouteGraph& graph;
  NodeSet nodes = 0;  // 1..n
  TargetDistances to_target{};
  WaysOn ways{};
  unsigned threads = 1;
  std::uint64_t serial_steps = 0;
  bool give_up_past_serial_steps = false;  // a walk that would need sharing ends too_long instead
  const Deadline* deadline = nullptr;
  // Empty until a walk proves too long for one thread; then read only during a pass.
  std::vector<Prefix> prefixes{};
  Cost prefixes_cut = 0;  // the prefixes omit those whose cheapest completion lies above this
  PhaseProgress progress{nullptr};  // one phase per pass
  double pass_weight = 1;           // each pass's share of the run
  // Per prefix, its share of a pass for the progress reported; made and read
  // by the reporting thread alone, while the walkers walk.
  std::vector<double> prefix_weights{};
  std::uint64_t steps = 0;  // of every pass so far: the work done
  int passes = 0;
};

// One pass over every route the pass admits. The calling thread first tries
// the walk alone for serial_steps steps while there are no prefixes, so
// that small networks never pay for threads; past that it throws its
// tallies away, cuts the tree into prefixes (kept for later passes that cut
// no higher) and shares them out.
PassResult run_pass(WalkSetup& setup, const Pass& pass);

// The rank-th smallest cost inside pass.window, whose costs per bucket
// `histogram` holds, by passes cut at ever narrower windows: a bucket of
// width 1 is the answer, one of at most kept_costs costs is kept and
// selected from. None when the deadline passes.
std::optional<Cost> narrow_to_rank(WalkSetup& setup, Pass pass, std::vector<std::uint64_t> histogram,
                                   std::uint64_t rank, int bits, std::uint64_t kept_costs);

// The bucket of `histogram` that holds the rank-th cost, and the rank within it.
struct BucketAtRank {
  std::size_t bucket = 0;
  std::uint64_t rank = 0;
};
std::optional<BucketAtRank> bucket_at_rank(const std::vector<std::uint64_t>& histogram, std::uint64_t rank);

}  // namespace priced_routes
