#include "frontier_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "cost_list.h"
#include "cost_merge.h"
#include "frontier_plan.h"
#include "frontier_graph.h"
#include "memory_budget.h"
#include "packed_lists.h"

namespace priced_routes {

namespace {

constexpr Cost kNever = std::numeric_limits<Cost>::max();  // the least cost of a payload that cannot complete
constexpr std::uint32_t kNoLink = std::numeric_limits<std::uint32_t>::max();  // the end of a chain of links

// How a set of partial routes meets the next edge; the cost added is 0, w or w/2.
enum Move : std::uint32_t { kSkip = 0, kFull = 1, kHalf = 2 };

// A link packs the payload it comes from and its Move in 32 bits, as
// payload * kLinkMoves + move; a layer has fewer than kMaxLinkPayloads
// payloads, so that every packed link fits.
constexpr std::uint32_t kLinkMoves = 4;
constexpr std::uint32_t kMaxLinkPayloads = kNoLink / kLinkMoves;
static_assert(kHalf < kLinkMoves, "a move fits its part of a link");
static_assert(std::uint64_t{kMaxLinkPayloads - 1} * kLinkMoves + (kLinkMoves - 1) <= kNoLink,
              "every packed link fits 32 bits");

// CostMerger's precondition, cap < 2^63 / inputs: the cap is k < 2^31, and a
// merge takes at most every link of a step (at most three per payload of
// the layer before) and the complete routes' list.
static_assert(std::uint64_t{std::numeric_limits<std::int32_t>::max()} * (3 * std::uint64_t{kMaxLinkPayloads} + 1) <
                  std::uint64_t{1} << 63,
              "the merges' counts fit 64 bits");

// The cost each Move adds at an edge of weight `weight`, indexed by Move.
std::array<Cost, 3> move_costs(Weight weight) { return {0, weight, weight / 2}; }

// `rest` after a step costing `step`, where kNever stays kNever.
Cost after(Cost step, Cost rest) { return rest == kNever ? kNever : step + rest; }

// The moves of payload `half_used` of a state whose step leads to `moves`,
// with kPayloads payloads per state (2 when priced, 1 when not): calls
// into(to, move) per move into payload `to` of the next layer and
// completes(move) per move that completes the partial routes into routes.
// Skipping keeps the payload; taking at full price keeps it too, and
// completes only once the half-price edge is used (or when unpriced); taking
// at half price is open while the half-price edge is unused and leads into
// the other payload. The one statement of the rules, for both passes.
template <std::uint32_t kPayloads, class Into, class Completes>
void for_each_move(Successors moves, std::uint32_t half_used, const Into& into, const Completes& completes) {
  assert(half_used < kPayloads);
  const bool half_open = kPayloads == 2 && half_used == 0;
  if (moves.skip < kCompletes) into(moves.skip * kPayloads + half_used, kSkip);
  if (moves.take == kCompletes) {
    completes(half_open ? kHalf : kFull);
  } else if (moves.take != kNoState) {
    into(moves.take * kPayloads + half_used, kFull);
    if (half_open) into(moves.take * kPayloads + 1, kHalf);
  }
}

// The payloads of `layer` as a range of a per-payload array over every
// layer (payload p of layer i at layer_begin[i] * payloads + p).
template <class T>
std::span<T> layer_range(std::span<T> all, const FrontierGraph& graph, std::size_t layer, std::uint32_t payloads) {
  return all.subspan(graph.layer_begin[layer] * payloads, graph.layer_size(layer) * payloads);
}

// ---- backward pass: least costs of completion ------------------------------

// The least costs of layer `layer` from those of the next (`later`), with
// the payloads per state known to the compiler in the loop over states.
template <std::uint32_t kPayloads>
void least_costs_of_layer(const FrontierGraph& graph, std::size_t layer, Weight weight, std::span<const Cost> later,
                          std::span<Cost> least) {
  const std::array<Cost, 3> price = move_costs(weight);
  const Successors* successors = graph.successors.data() + graph.layer_begin[layer];
  for (std::size_t state = 0; state < graph.layer_size(layer); ++state) {
    for (std::uint32_t h = 0; h < kPayloads; ++h) {
      Cost& best = least[state * kPayloads + h];
      for_each_move<kPayloads>(
          successors[state], h,
          [&](std::uint32_t to, Move move) { best = std::min(best, after(price[move], later[to])); },
          [&](Move move) { best = std::min(best, price[move]); });
    }
  }
}

// The share of the states a pass reads (those of every layer but the last)
// that lie in layers first..last - 1: a pass's progress, as its time per
// layer grows with the layer's states.
double states_share(const FrontierGraph& graph, std::size_t first, std::size_t last) {
  const std::size_t read = graph.layer_begin[graph.layer_begin.size() - 2];
  return static_cast<double>(graph.layer_begin[last] - graph.layer_begin[first]) / static_cast<double>(read);
}

// Per payload of every layer (payload p of layer i at layer_begin[i] *
// payloads + p), the least cost that completes its partial routes into
// routes of the kind counted, or kNever; from the last layer back. None
// when the budget runs out.
std::optional<std::vector<Cost>> least_completion_costs(const FrontierPlan& plan, const FrontierGraph& graph,
                                                        std::uint32_t payloads, MemoryBudget& budget,
                                                        const PhaseProgress& progress) {
  std::vector<Cost> least;
  const std::size_t size = graph.layer_begin.back() * payloads;
  if (!reserve_within(least, size, budget, [&] { return graph.bytes() + least.capacity() * sizeof(Cost); })) {
    return std::nullopt;
  }
  least.assign(size, kNever);
  const std::span<Cost> all(least);
  for (std::size_t layer = plan.steps.size(); layer-- > 0;) {
    const Weight weight = plan.steps[layer].weight;
    const std::span<const Cost> later = layer_range(all, graph, layer + 1, payloads);
    if (payloads == 2) {
      least_costs_of_layer<2>(graph, layer, weight, later, layer_range(all, graph, layer, 2));
    } else {
      least_costs_of_layer<1>(graph, layer, weight, later, layer_range(all, graph, layer, 1));
    }
    progress.advance(states_share(graph, layer, plan.steps.size()));
  }
  return least;
}

// ---- bound tightening ------------------------------------------------------

// `bound` lowered to a cost that at least `cap` routes cost no more than,
// from the cost lists of one layer and that layer's least costs of
// completion: every partial route completes at least once at its cost plus
// its payload's least cost of completion, and distinct partial routes
// complete to distinct routes. Read from a histogram of those sums (kept in
// `histogram`, grown within `budget` on top of `held()`), bucketed so that
// it has at most kBuckets entries; a bucket counts as its top cost. `bound`
// unchanged while the lists hold fewer than `cap` routes; none when the
// budget runs out.
template <class Held>
std::optional<Cost> tightened_bound(Cost bound, const PackedLists& lists, std::span<const Cost> least,
                                    std::uint64_t cap, std::vector<std::uint64_t>& histogram, MemoryBudget& budget,
                                    const Held& held) {
  assert(least.size() == lists.size());
  constexpr std::size_t kBuckets = std::size_t{1} << 16;
  Cost lowest = kNever;
  Cost highest = 0;
  std::uint64_t routes = 0;
  for (std::size_t payload = 0; payload < lists.size(); ++payload) {
    const std::span<const CostCount> list = lists[payload];
    if (list.empty()) continue;
    lowest = std::min(lowest, list.front().cost + least[payload]);
    highest = std::max(highest, list.back().cost + least[payload]);
    for (const CostCount& entry : list) routes += entry.count;
  }
  if (routes < cap) return bound;
  const int shift = std::bit_width(static_cast<std::uint64_t>(highest - lowest) / kBuckets);
  const std::size_t buckets = static_cast<std::size_t>((highest - lowest) >> shift) + 1;
  if (!reserve_within(histogram, buckets, budget, held)) return std::nullopt;
  histogram.assign(buckets, 0);
  for (std::size_t payload = 0; payload < lists.size(); ++payload) {
    for (const CostCount& entry : lists[payload]) {
      histogram[static_cast<std::size_t>((entry.cost + least[payload] - lowest) >> shift)] += entry.count;
    }
  }
  std::uint64_t counted = 0;
  for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
    counted += histogram[bucket];
    if (counted >= cap) {
      const Cost top = lowest + (static_cast<Cost>(bucket + 1) << shift) - 1;
      return std::min({bound, top, highest});
    }
  }
  return bound;
}

// ---- forward pass: counts and cost lists -----------------------------------

// The payloads of one layer: payload p = state * payloads + half_used.
struct Layer {
  std::vector<WideCount> counts;  // per payload
  PackedLists lists;              // per payload, when cost lists are kept

  std::size_t bytes() const { return counts.capacity() * sizeof(WideCount) + lists.bytes(); }
};

// The forward pass: from the empty route on, layer by layer, the count and
// the capped, pruned cost list of every live payload, and those of the
// complete routes.
class ForwardPass {
 public:
  // `least` is least_completion_costs() of the same plan, graph and payloads.
  ForwardPass(const FrontierPlan& plan, const FrontierGraph& graph, const std::vector<Cost>& least, bool priced,
              std::int32_t k, MemoryBudget& budget, const PhaseProgress& progress)
      : plan_(plan),
        graph_(graph),
        least_(least),
        payloads_(priced ? 2 : 1),
        keep_lists_(priced && k >= 1),
        cap_(k >= 1 ? static_cast<std::uint64_t>(k) : 0),
        budget_(budget),
        progress_(progress) {
    assert(graph.layer_begin.size() == plan.steps.size() + 2);
    assert(least.size() == graph.layer_begin.back() * payloads_);
  }

  // Runs every step; false when the budget ran out.
  bool run() {
    if (!start_layer()) return false;
    for (std::size_t layer = 0; layer < plan_.steps.size(); ++layer) {
      if (!advance(layer)) return false;
      progress_.advance(states_share(graph_, 0, layer + 1));
    }
    return true;
  }

  const WideCount& count() const { return count_; }
  const CostList& costs() const { return result_; }

 private:
  // ---- memory ---------------------------------------------------------------

  std::size_t bytes_held() const {
    return graph_.bytes() + least_.capacity() * sizeof(Cost) + current_.bytes() + next_.bytes() +
           (link_move_.capacity() + link_next_.capacity() + head_.capacity()) * sizeof(std::uint32_t) +
           (result_.capacity() + merged_.capacity()) * sizeof(CostCount) +
           inputs_.capacity() * sizeof(ShiftedList) + merger_.bytes() + histogram_.capacity() * sizeof(std::uint64_t);
  }
  bool make_room(auto& store, std::size_t more) {
    return reserve_within(store, more, budget_, [this] { return bytes_held(); });
  }
  bool make_room(PackedLists& lists, std::size_t more_lists, std::size_t more_entries) {
    return lists.reserve(more_lists, more_entries, budget_, [this] { return bytes_held(); });
  }

  std::span<const Cost> least_of(std::size_t layer) const {
    return layer_range(std::span(least_), graph_, layer, payloads_);
  }

  // ---- layers --------------------------------------------------------------

  bool start_layer() {
    if (!make_room(current_.counts, payloads_) || !make_room(current_.lists, payloads_, 1)) return false;
    current_.counts.assign(payloads_, WideCount{});
    current_.counts[0] = 1;
    // The empty route: cost 0, half-price edge unused.
    const CostCount empty_route{0, 1};
    current_.lists.append(std::span(&empty_route, keep_lists_ ? 1 : 0));
    for (std::size_t payload = 1; payload < payloads_; ++payload) current_.lists.close(0);
    return true;
  }

  // Adds the partial routes of payload `from`, moved by `move`, to payload
  // `to` of the next layer, or to the complete routes when `to` is kCompletes.
  // The links have room (at most three per payload and step).
  void carry(std::size_t from, std::uint32_t to, Move move) {
    if (to == kCompletes) {
      count_ += current_.counts[from];
    } else {
      next_.counts[to] += current_.counts[from];
    }
    if (!keep_lists_) return;
    assert(link_move_.size() < link_move_.capacity());  // no growth outside the budget
    std::uint32_t& head = to == kCompletes ? done_head_ : head_[to];
    link_move_.push_back(static_cast<std::uint32_t>(from * kLinkMoves + move));
    link_next_.push_back(head);
    head = static_cast<std::uint32_t>(link_move_.size() - 1);
  }

  // Carries every live payload of layer `layer` along its moves into live
  // payloads of the next layer and into the complete routes, with kPayloads
  // = payloads_ known to the compiler in the loop over states.
  template <std::uint32_t kPayloads>
  void carry_layer(std::size_t layer) {
    const std::span<const Cost> least = least_of(layer);
    const std::span<const Cost> later = least_of(layer + 1);
    const Successors* successors = graph_.successors.data() + graph_.layer_begin[layer];
    for (std::size_t state = 0; state < graph_.layer_size(layer); ++state) {
      for (std::uint32_t h = 0; h < kPayloads; ++h) {
        const std::size_t from = state * kPayloads + h;
        if (least[from] == kNever) continue;
        for_each_move<kPayloads>(
            successors[state], h,
            [&](std::uint32_t to, Move move) {
              if (later[to] != kNever) carry(from, to, move);
            },
            [&](Move move) { carry(from, kCompletes, move); });
      }
    }
  }

  bool advance(std::size_t layer) {
    const std::size_t next_payloads = graph_.layer_size(layer + 1) * payloads_;
    const std::size_t links = keep_lists_ ? 3 * current_.counts.size() : 0;
    link_move_.clear();
    link_next_.clear();
    // The next layer's payloads are the sources of the next step's links,
    // packed as payload * kLinkMoves + move in 32 bits: they stay below
    // kMaxLinkPayloads = kNoLink / kLinkMoves. Links are numbered below
    // kNoLink, a chain's end.
    if (next_payloads >= kMaxLinkPayloads || links >= kNoLink || !make_room(next_.counts, next_payloads) ||
        (keep_lists_ && !make_room(head_, next_payloads)) || !make_room(link_move_, links) ||
        !make_room(link_next_, links)) {
      return false;
    }
    next_.counts.assign(next_payloads, WideCount{});
    if (keep_lists_) head_.assign(next_payloads, kNoLink);
    done_head_ = kNoLink;

    if (payloads_ == 2) {
      carry_layer<2>(layer);
    } else {
      carry_layer<1>(layer);
    }
    if (keep_lists_) {
      if (!merge_lists(layer)) return false;
      const std::optional<Cost> bound = tightened_bound(bound_, next_.lists, least_of(layer + 1), cap_, histogram_,
                                                        budget_, [this] { return bytes_held(); });
      if (!bound) return false;
      bound_ = *bound;
    }
    std::swap(current_, next_);
    return true;
  }

  // ---- cost lists ----------------------------------------------------------

  // The lists chained from `head`, shifted by their moves, in inputs_;
  // returns their entries.
  std::size_t gather(std::uint32_t head, Weight weight) {
    const std::array<Cost, 3> shift = move_costs(weight);
    inputs_.clear();
    std::size_t entries = 0;
    for (std::uint32_t at = head; at != kNoLink; at = link_next_[at]) {
      const std::span<const CostCount> list = current_.lists[link_move_[at] / kLinkMoves];
      inputs_.push_back({list, shift[link_move_[at] % kLinkMoves]});
      entries += list.size();
    }
    return entries;
  }

  // The next layer's lists, each cut to the costs that can still end within
  // bound_, and the complete routes' list.
  bool merge_lists(std::size_t layer) {
    const Weight weight = plan_.steps[layer].weight;
    const std::span<const Cost> later = least_of(layer + 1);
    next_.lists.clear();
    if (!make_room(next_.lists, later.size(), 0)) return false;
    for (std::size_t payload = 0; payload < later.size(); ++payload) {
      // A dead payload has no links in, so its list is empty whatever the limit.
      const Cost least = later[payload];
      const Cost limit = bound_ == kNever ? kNever : least == kNever ? -1 : bound_ - least;
      if (!make_room(next_.lists, 0, gather(head_[payload], weight))) return false;
      next_.lists.close(merger_.merge(inputs_, cap_, limit, next_.lists.end()));
    }
    if (done_head_ != kNoLink) {
      const std::size_t entries = gather(done_head_, weight) + result_.size();
      inputs_.push_back({result_, 0});
      merged_.clear();
      if (!make_room(merged_, entries)) return false;
      merged_.resize(entries);
      merged_.resize(merger_.merge(inputs_, cap_, bound_, merged_.data()));
      result_.swap(merged_);
    }
    return true;
  }

  const FrontierPlan& plan_;
  const FrontierGraph& graph_;
  const std::vector<Cost>& least_;  // least_completion_costs()
  std::uint32_t payloads_;  // 2 when routes carry one half-price edge (half_used = 0, 1), 1 when unpriced
  bool keep_lists_;         // cost lists are kept (priced, and k >= 1)
  std::uint64_t cap_;       // k: each list keeps its smallest k costs
  MemoryBudget& budget_;
  const PhaseProgress& progress_;

  Cost bound_ = kNever;  // a cost the k-th smallest is known not to exceed
  Layer current_;
  Layer next_;
  std::vector<std::uint32_t> head_;       // per next payload: its first link, or kNoLink
  std::vector<std::uint32_t> link_move_;  // per link: source payload * kLinkMoves + Move
  std::vector<std::uint32_t> link_next_;  // per link: the next link of the same chain, or kNoLink
  std::uint32_t done_head_ = kNoLink;     // the chain of this step's complete routes
  std::vector<ShiftedList> inputs_;       // the chain being merged
  CostMerger merger_;
  CostList merged_;
  std::vector<std::uint64_t> histogram_;  // tightened_bound's working space

  WideCount count_;
  CostList result_;  // the smallest k costs of the complete routes up to bound_
};

// What a run of the frontier engine finds.
struct FrontierOutcome {
  WideCount count;
  CostList costs;
};

// One run: the plan, its states, their least costs of completion, then the
// forward pass; priced routes with their costs, or unpriced routes counted
// alone. None when the plan is too wide or the budget runs out.
std::optional<FrontierOutcome> run_frontier(const FrontierPlan& plan, bool priced, std::int32_t k,
                                            const FrontierOptions& options) {
  FrontierStats stats;
  std::optional<FrontierOutcome> outcome;
  MemoryBudget budget(options.memory_budget);
  PhaseProgress progress(options.progress);
  // Rough shares of a run's time, from runs on grids and king grids: every
  // part is linear in the states when counting, while cost lists make the
  // forward pass nearly all of it.
  const bool lists = priced && k >= 1;
  const std::array<double, 3> shares = lists ? std::array{0.05, 0.05, 0.9} : std::array{0.4, 0.2, 0.4};
  if (plan.width <= kMaxFrontierWidth) {
    const std::uint32_t payloads = priced ? 2 : 1;
    progress.begin(shares[0]);
    if (const std::optional<FrontierGraph> graph = frontier_graph(plan, payloads * sizeof(Cost), budget)) {
      stats.total_states = graph->layer_begin.back();
      progress.begin(shares[1]);
      if (const std::optional<std::vector<Cost>> least =
              least_completion_costs(plan, *graph, payloads, budget, progress)) {
        progress.begin(shares[2]);
        ForwardPass pass(plan, *graph, *least, priced, k, budget, progress);
        if (pass.run()) outcome = FrontierOutcome{pass.count(), pass.costs()};
      }
    }
  }
  if (outcome) progress.done();
  stats.peak_bytes = budget.peak();
  if (options.stats != nullptr) *options.stats = stats;
  return outcome;
}

}  // namespace

std::optional<Answer> frontier_answer(const PreparedNetwork& network, std::int32_t k, const FrontierOptions& options) {
  std::optional<FrontierOutcome> outcome = run_frontier(network.frontier_plan(), true, k, options);
  if (!outcome) return std::nullopt;
  return Answer{outcome->count, cost_at_rank(outcome->costs, k)};
}

std::optional<WideCount> frontier_route_count(const PreparedNetwork& network, const FrontierOptions& options) {
  std::optional<FrontierOutcome> outcome = run_frontier(network.frontier_plan(), false, 0, options);
  if (!outcome) return std::nullopt;
  return outcome->count;
}

}  // namespace priced_routes
