// The frontier engine's forward pass (frontier_engine.h): from the empty
// route on, layer by layer of the frontier layers (frontier_layers.h), the
// count and the capped, pruned cost list of every live payload
// (frontier_payloads.h), and those of the complete routes. Each payload
// skips the edge (cost 0), takes it at full price (w), or, half-price edge
// unused, takes it at half price (w/2) into the other payload.
//
// Why the lists are exact: every completion of a payload adds the same cost
// to each of its partial routes, so only the smallest k of a payload can be
// among the k smallest routes. The pass also keeps a bound, a cost that at
// least k complete routes do not exceed: each partial route of a layer
// completes at its cost plus its payload's least completion, and distinct
// partial routes complete to distinct routes, so the k-th smallest of those
// sums is such a bound. A cost c in a payload with least completion m is
// kept only while c + m is within the bound. With k < 1, or when counting
// unpriced routes, no lists are kept.
//
// A layer shared by threads: runs of the layer's states, each taken by the
// next thread free, are moved, and each link is handed on to its target's
// part (the next layer's payloads cut into equal runs); then each part, taken
// by the next thread free, has its counts added up and its lists merged, and
// is summed into that thread's histogram for the bound. No two threads write
// the same thing, and each list is the merge of the same lists whoever
// merges it, so the answer is the same on any number of threads. While a
// layer is shared, each lane and each part of the next layer grows within
// its own grant of one SharedBudget (memory_budget.h).
//
// The layers: frontier_forward.cpp; the cost lists of the complete routes
// and the bound: frontier_forward_lists.cpp. Tested through the frontier
// engine (tests/frontier/frontier_engine_test.cpp, the shared engine suite).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "frontier/frontier_layers.h"
#include "frontier/frontier_payloads.h"
#include "kit/cost_merge.h"
#include "kit/deadline.h"
#include "kit/memory_budget.h"
#include "kit/packed_lists.h"
#include "kit/progress.h"
#include "model/cost_list.h"
#include "model/frontier_plan.h"
#include "model/wide_count.h"

namespace priced_routes {

// A move of payload `from` into payload `to` of the next layer, packed as
// from * kLinkMoves + move; kListed is set in `to` when `from` has a cost
// list that is not empty (to is below kMaxLinkPayloads < kListed).
struct ForwardLink {
  std::uint32_t to;
  std::uint32_t from_move;
};
constexpr std::uint32_t kListed = std::uint32_t{1} << 31;
static_assert(kMaxLinkPayloads <= kListed, "the flag of a link is above its target");

// The payloads of one layer: payload p = state * payloads + half_used. The
// lists come in parts of part_size payloads, part i holding payloads
// i * part_size on, each written by one thread.
struct ForwardLayer {
  std::size_t payloads = 0;
  std::vector<WideCount> counts;   // per payload (the first `payloads`)
  std::vector<PackedLists> parts;  // when cost lists are kept; the first ceil(payloads / part_size) are used
  std::size_t part_size = 1;

  std::span<const CostCount> list(std::size_t payload) const {
    return parts[payload / part_size][payload % part_size];
  }
  std::size_t bytes() const {
    std::size_t total = counts.capacity() * sizeof(WideCount) + parts.capacity() * sizeof(PackedLists);
    for (const PackedLists& lists : parts) total += lists.bytes();
    return total;
  }
};

// What one thread of the forward pass holds: as the mover of runs of the
// layer's states, the links it found per part of their targets and the
// moves that complete routes; as the filler of parts of the next layer,
// the links of one part by target and its merges; and its histogram of the
// bound.
struct ForwardLane {
  std::vector<std::vector<ForwardLink>> links;  // per part of the next layer
  std::vector<std::uint32_t> done;       // from * kLinkMoves + move, per move that completes
  WideCount done_count;
  CostList complete;                     // the lists of `done` merged

  std::vector<std::uint32_t> ends;    // per target of a part: where its links end in `sorted`
  std::vector<std::uint32_t> sorted;  // the part's links' from_move, by target
  std::vector<ShiftedList> inputs;
  CostMerger merger;
  std::vector<std::uint64_t> histogram;
  bool histogram_zeroed = false;  // in this layer's bound

  std::size_t bytes() const {
    std::size_t total = links.capacity() * sizeof(std::vector<ForwardLink>) +
                        (done.capacity() + ends.capacity() + sorted.capacity()) * sizeof(std::uint32_t) +
                        complete.capacity() * sizeof(CostCount) +
                        inputs.capacity() * sizeof(ShiftedList) + merger.bytes() +
                        histogram.capacity() * sizeof(std::uint64_t);
    for (const std::vector<ForwardLink>& part : links) total += part.capacity() * sizeof(ForwardLink);
    return total;
  }
};

// What the lists of one part of the next layer hold: the lowest and
// highest sum of a cost and its payload's least completion, and the routes.
struct ForwardPartSums {
  Cost lowest = kNever;
  Cost highest = 0;
  std::uint64_t routes = 0;
  std::size_t list_room = 0;  // entries the part's lists were last given room for
};

// Growth of one lane's stores within its grant, while a layer is shared.
struct LaneRoom {
  ForwardLane* lane;
  Grant* grant;

  template <class Store>
  bool operator()(Store& store, std::size_t more) const {
    return reserve_within(store, more, *grant, [this] { return lane->bytes(); });
  }
};

// Growth of the lists of one part of the next layer within its grant.
struct PartAsk {
  Grant* grant;

  bool operator()(PackedLists& lists, std::size_t more_lists, std::size_t more_entries) const {
    const auto held = [&lists] { return lists.bytes(); };
    return grant->grow([&](MemoryBudget& within) { return lists.reserve(more_lists, more_entries, within, held); },
                       held);
  }
};

class ForwardPass {
 public:
  // `least` is least_completion_costs() of the same plan, layers and payloads.
  ForwardPass(const FrontierPlan& plan, const FrontierLayers& layers, const std::vector<Cost>& least, bool priced,
              std::int32_t k, MemoryBudget& budget, const LayerThreads& threads, const Deadline* deadline,
              const PhaseProgress& progress);

  // Runs every step; false when the budget ran out or the deadline passed.
  bool run();

  const WideCount& count() const { return count_; }
  // The smallest k costs of the complete routes, up to a bound at least the k-th of them.
  CostList costs() const { return runs_.empty() ? CostList{} : runs_.front(); }
  std::size_t entries() const { return entries_; }

 private:
  static constexpr std::size_t kRefused = std::numeric_limits<std::size_t>::max();

  // ---- memory ---------------------------------------------------------------

  std::size_t lanes_bytes() const {
    std::size_t total = lanes_.capacity() * sizeof(ForwardLane);
    for (const ForwardLane& lane : lanes_) total += lane.bytes();
    return total;
  }
  std::size_t runs_bytes() const {
    std::size_t total = runs_.capacity() * sizeof(CostList);
    for (const CostList& run : runs_) total += run.capacity() * sizeof(CostCount);
    return total + spare_.capacity() * sizeof(CostCount);
  }
  std::size_t bytes_held() const {
    return layers_.bytes() + least_.capacity() * sizeof(Cost) + current_.bytes() + next_.bytes() + lanes_bytes() +
           sums_.capacity() * sizeof(ForwardPartSums) + runs_bytes() + merged_.capacity() * sizeof(CostCount) +
           inputs_.capacity() * sizeof(ShiftedList) + merger_.bytes();
  }
  bool make_room(auto& store, std::size_t more) {
    return reserve_within(store, more, budget_, [this] { return bytes_held(); });
  }
  LaneRoom room_of(std::span<Grant> grants, unsigned thread) { return {&lanes_[thread], &grants[thread]}; }

  std::span<const Cost> least_of(std::size_t layer) const {
    return layer_range(std::span(least_), layers_, layer, payloads_);
  }

  // work(thread, item) for items 0..items-1 on `threads` threads, as
  // ThreadTeam::share; false once one has failed (the rest are skipped).
  bool share(unsigned threads, std::size_t items, const std::function<bool(unsigned, std::size_t)>& work);

  // ---- layers (frontier_forward.cpp) ----------------------------------------

  bool start_layer();
  // Readies the lanes of `threads` threads and the next layer's `parts`
  // parts; false when the budget runs out.
  bool ready(unsigned threads, unsigned parts, std::size_t next_payloads);
  // Moves the live payloads of states first..last - 1 of layer `layer`
  // along their moves: links into live payloads of the next layer, handed
  // to their parts, and moves that complete routes; with kPayloads =
  // payloads_ known to the compiler in the loop over states. False when
  // `room` refuses a growth.
  template <std::uint32_t kPayloads>
  bool move_states(std::size_t layer, std::size_t first, std::size_t last, ForwardLane& lane, const LaneRoom& room);
  // The counts of part `part` of the next layer, and its lists when kept,
  // from the links handed to it by every lane, with `lane`'s working
  // space. False when `room` (for the lane) or `ask` (a growth of the
  // part's lists) refuses.
  bool fill_part(std::size_t layer, std::size_t part, ForwardLane& lane, const LaneRoom& room, const PartAsk& ask);
  // The lists of the links `from_moves`, shifted by their moves, in
  // `inputs`; returns their entries, or kRefused when `room` refuses.
  std::size_t gather(std::vector<ShiftedList>& inputs, std::span<const std::uint32_t> from_moves, Weight weight,
                     const LaneRoom& room) const;
  bool advance(std::size_t layer);

  // ---- cost lists (frontier_forward_lists.cpp) ------------------------------

  // This step's complete routes: each lane's merged on its own thread, cut
  // to bound_, then added to the runs.
  bool merge_complete(std::size_t layer, unsigned threads, std::span<Grant> grants);
  // `list` (emptied) added to the complete routes' runs: a new run, then the
  // last two merged (cut to bound_) while the earlier is at most twice the
  // later, so that the runs fall in size at least twofold and each entry is
  // merged a few times (O(log) in all), not once per step.
  bool add_run(CostList& list);
  // The last two runs merged into one.
  bool merge_last_runs();
  // bound_ lowered to a cost that at least cap_ routes cost no more than,
  // from the next layer's lists and least costs of completion: every partial
  // route completes at least once at its cost plus its payload's least cost
  // of completion, and distinct partial routes complete to distinct routes.
  // Read from a histogram of those sums with at most kBuckets buckets, each
  // counting as its top cost: each thread sums the parts it takes into its
  // own histogram, then the histograms are added up, a run of buckets per
  // thread. bound_ stays while the lists hold fewer than cap_ routes. False
  // when the budget runs out.
  bool tighten_bound(std::size_t layer, unsigned threads, unsigned parts, std::span<Grant> grants);

  const FrontierPlan& plan_;
  const FrontierLayers& layers_;
  const std::vector<Cost>& least_;  // least_completion_costs()
  std::uint32_t payloads_;  // 2 when routes carry one half-price edge (half_used = 0, 1), 1 when unpriced
  bool keep_lists_;         // cost lists are kept (priced, and k >= 1)
  std::uint64_t cap_;       // k: each list keeps its smallest k costs
  MemoryBudget& budget_;
  LayerThreads threads_;
  const Deadline* deadline_;
  const PhaseProgress& progress_;

  Cost bound_ = kNever;  // a cost the k-th smallest is known not to exceed
  ForwardLayer current_;
  ForwardLayer next_;
  std::size_t current_entries_ = 0;      // the entries of current_'s lists
  std::uint64_t current_span_ = 0;       // and the span of their costs (plus least completions)
  std::size_t entries_ = 0;              // those of every layer so far
  std::vector<ForwardLane> lanes_;       // per thread
  std::vector<ForwardPartSums> sums_;    // per part of next_
  std::vector<ShiftedList> inputs_;      // the two runs of merge_last_runs()
  CostMerger merger_;
  CostList merged_;

  WideCount count_;
  std::vector<CostList> runs_;  // the complete routes' smallest k costs up to bound_, in runs (add_run)
  CostList spare_;              // a buffer left by a run merged away
};

}  // namespace priced_routes
