#include "frontier_engine.h"

#include <algorithm>
#include <array>
#include <bit>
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
#include "route_graph.h"

namespace priced_routes {

namespace {

constexpr Cost kNever = std::numeric_limits<Cost>::max();  // the least cost of a payload that cannot complete
constexpr std::uint32_t kNoLink = std::numeric_limits<std::uint32_t>::max();

// How a set of partial routes meets the next edge; the cost added is 0, w or w/2.
enum Move : std::uint32_t { kSkip = 0, kFull = 1, kHalf = 2 };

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
  const bool half_open = kPayloads == 2 && half_used == 0;
  if (moves.skip < kCompletes) into(moves.skip * kPayloads + half_used, kSkip);
  if (moves.take == kCompletes) {
    completes(half_open ? kHalf : kFull);
  } else if (moves.take != kNoState) {
    into(moves.take * kPayloads + half_used, kFull);
    if (half_open) into(moves.take * kPayloads + 1, kHalf);
  }
}

// The payloads of one layer: payload p = state * payloads + half_used.
struct Layer {
  std::vector<WideCount> counts;  // per payload
  PackedLists lists;              // per payload, when cost lists are kept

  std::size_t bytes() const { return counts.capacity() * sizeof(WideCount) + lists.bytes(); }
};

class CostSearch {
 public:
  CostSearch(const FrontierPlan& plan, const FrontierGraph& graph, bool priced, std::int32_t k,
             MemoryBudget& budget)
      : plan_(plan),
        graph_(graph),
        payloads_(priced ? 2 : 1),
        keep_lists_(priced && k >= 1),
        cap_(k >= 1 ? static_cast<std::uint64_t>(k) : 0),
        budget_(budget) {}

  // Runs every step; false when the budget ran out.
  bool run() {
    if (!find_least_costs() || !start_layer()) return false;
    for (std::size_t layer = 0; layer < plan_.steps.size(); ++layer) {
      if (!advance(layer)) return false;
    }
    return true;
  }

  const WideCount& count() const { return count_; }
  const CostList& costs() const { return result_; }
  std::size_t peak_list_entries() const { return peak_list_entries_; }

 private:
  // ---- memory ------------------------------------------------------------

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

  // ---- least costs of completion -------------------------------------------

  // The index in least_ of payload `payload` of layer `layer`.
  std::size_t payload_index(std::size_t layer, std::size_t payload) const {
    return graph_.layer_begin[layer] * payloads_ + payload;
  }

  // least_, from the last layer back: the least cost that completes a
  // payload's partial routes into routes of the kind counted, or kNever.
  bool find_least_costs() {
    if (!make_room(least_, graph_.layer_begin.back() * payloads_)) return false;
    least_.assign(graph_.layer_begin.back() * payloads_, kNever);
    for (std::size_t layer = plan_.steps.size(); layer-- > 0;) {
      if (payloads_ == 2) {
        least_of_layer<2>(layer);
      } else {
        least_of_layer<1>(layer);
      }
    }
    return true;
  }

  // The least costs of layer `layer` from those of the next, with
  // kPayloads = payloads_ known to the compiler in the loop over states.
  template <std::uint32_t kPayloads>
  void least_of_layer(std::size_t layer) {
    const std::array<Cost, 3> price = move_costs(plan_.steps[layer].weight);
    const Cost* later = least_.data() + graph_.layer_begin[layer + 1] * kPayloads;
    Cost* least = least_.data() + graph_.layer_begin[layer] * kPayloads;
    const Successors* successors = graph_.successors.data() + graph_.layer_begin[layer];
    for (std::size_t state = 0; state < graph_.layer_size(layer); ++state) {
      for (std::uint32_t h = 0; h < kPayloads; ++h) {
        Cost& best = least[state * kPayloads + h];
        for_each_move<kPayloads>(
            successors[state], h,
            [&](std::uint32_t to, Move move) { best = std::min(best, after(price[move], later[to])); },
            [&](Move move) { best = std::min(best, price[move]); });
      }
    }
  }

  // ---- layers ------------------------------------------------------------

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
    std::uint32_t& head = to == kCompletes ? done_head_ : head_[to];
    link_move_.push_back(static_cast<std::uint32_t>(from * 4 + move));
    link_next_.push_back(head);
    head = static_cast<std::uint32_t>(link_move_.size() - 1);
  }

  bool advance(std::size_t layer) {
    const std::size_t next_payloads = graph_.layer_size(layer + 1) * payloads_;
    const std::size_t links = keep_lists_ ? 3 * current_.counts.size() : 0;
    link_move_.clear();
    link_next_.clear();
    if (next_payloads >= kNoLink / 4 || links >= kNoLink || !make_room(next_.counts, next_payloads) ||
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
    if (keep_lists_ && (!merge_lists(layer) || !tighten_bound(layer + 1))) return false;
    std::swap(current_, next_);
    peak_list_entries_ = std::max(peak_list_entries_, current_.lists.entries());
    return true;
  }

  // Carries every live payload of layer `layer` along its moves into live
  // payloads of the next layer and into the complete routes, with kPayloads
  // = payloads_ known to the compiler in the loop over states.
  template <std::uint32_t kPayloads>
  void carry_layer(std::size_t layer) {
    const Cost* least = least_.data() + graph_.layer_begin[layer] * kPayloads;
    const Cost* later = least_.data() + graph_.layer_begin[layer + 1] * kPayloads;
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

  // ---- cost lists ----------------------------------------------------------

  // The lists chained from `head`, shifted by their moves, in inputs_;
  // returns their entries.
  std::size_t gather(std::uint32_t head, Weight weight) {
    const std::array<Cost, 3> shift = move_costs(weight);
    inputs_.clear();
    std::size_t entries = 0;
    for (std::uint32_t at = head; at != kNoLink; at = link_next_[at]) {
      const std::span<const CostCount> list = current_.lists[link_move_[at] / 4];
      inputs_.push_back({list, shift[link_move_[at] % 4]});
      entries += list.size();
    }
    return entries;
  }

  // The next layer's lists, each cut to the costs that can still end within
  // bound_, and the complete routes' list.
  bool merge_lists(std::size_t layer) {
    const Weight weight = plan_.steps[layer].weight;
    const std::size_t payloads = next_.counts.size();
    next_.lists.clear();
    if (!make_room(next_.lists, payloads, 0)) return false;
    for (std::size_t payload = 0; payload < payloads; ++payload) {
      const Cost least = least_[payload_index(layer + 1, payload)];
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

  // Lowers bound_ to a cost that at least k routes cost no more than: every
  // partial route of `layer` completes at least once at its cost plus its
  // payload's least cost of completion, and distinct partial routes complete
  // to distinct routes. Read from a histogram of those sums, bucketed so
  // that it has at most kBuckets entries; a bucket counts as its top cost.
  bool tighten_bound(std::size_t layer) {
    constexpr std::size_t kBuckets = std::size_t{1} << 16;
    Cost lowest = kNever;
    Cost highest = 0;
    std::uint64_t routes = 0;
    for (std::size_t payload = 0; payload < next_.lists.size(); ++payload) {
      const std::span<const CostCount> list = next_.lists[payload];
      if (list.empty()) continue;
      const Cost least = least_[payload_index(layer, payload)];
      lowest = std::min(lowest, list.front().cost + least);
      highest = std::max(highest, list.back().cost + least);
      for (const CostCount& entry : list) routes += entry.count;
    }
    if (routes < cap_) return true;
    const int shift = std::bit_width(static_cast<std::uint64_t>(highest - lowest) / kBuckets);
    const std::size_t buckets = static_cast<std::size_t>((highest - lowest) >> shift) + 1;
    if (!make_room(histogram_, buckets)) return false;
    histogram_.assign(buckets, 0);
    for (std::size_t payload = 0; payload < next_.lists.size(); ++payload) {
      const Cost least = least_[payload_index(layer, payload)];
      for (const CostCount& entry : next_.lists[payload]) {
        histogram_[static_cast<std::size_t>((entry.cost + least - lowest) >> shift)] += entry.count;
      }
    }
    std::uint64_t held = 0;
    for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
      held += histogram_[bucket];
      if (held >= cap_) {
        const Cost top = lowest + (static_cast<Cost>(bucket + 1) << shift) - 1;
        bound_ = std::min({bound_, top, highest});
        break;
      }
    }
    return true;
  }

  const FrontierPlan& plan_;
  const FrontierGraph& graph_;
  std::uint32_t payloads_;  // 2 when routes carry one half-price edge (half_used = 0, 1), 1 when unpriced
  bool keep_lists_;       // cost lists are kept (priced, and k >= 1)
  std::uint64_t cap_;     // k: each list keeps its smallest k costs
  MemoryBudget& budget_;

  std::vector<Cost> least_;  // per payload of every layer, see find_least_costs
  Cost bound_ = kNever;      // a cost the k-th smallest is known not to exceed
  Layer current_;
  Layer next_;
  std::vector<std::uint32_t> head_;       // per next payload: its first link, or kNoLink
  std::vector<std::uint32_t> link_move_;  // per link: source payload * 4 + Move
  std::vector<std::uint32_t> link_next_;  // per link: the next link of the same chain, or kNoLink
  std::uint32_t done_head_ = kNoLink;     // the chain of this step's complete routes
  std::vector<ShiftedList> inputs_;       // the chain being merged
  CostMerger merger_;
  CostList merged_;
  std::vector<std::uint64_t> histogram_;  // for tighten_bound

  WideCount count_;
  CostList result_;  // the smallest k costs of the complete routes up to bound_
  std::size_t peak_list_entries_ = 0;
};

struct SearchOutcome {
  WideCount count;
  CostList costs;
};

std::optional<SearchOutcome> search(const Network& network, bool priced, const FrontierOptions& options) {
  const FrontierPlan plan = frontier_plan(route_graph(network));
  FrontierStats stats;
  stats.width = plan.width;
  std::optional<SearchOutcome> outcome;
  MemoryBudget budget(options.memory_budget);
  if (plan.width <= kMaxFrontierWidth) {
    const std::size_t payloads = priced ? 2 : 1;
    if (const std::optional<FrontierGraph> graph = frontier_graph(plan, payloads * sizeof(Cost), budget)) {
      for (std::size_t layer = 0; layer + 1 < graph->layer_begin.size(); ++layer) {
        stats.peak_states = std::max(stats.peak_states, graph->layer_size(layer));
      }
      stats.total_states = graph->layer_begin.back();
      CostSearch costs(plan, *graph, priced, network.k, budget);
      if (costs.run()) outcome = SearchOutcome{costs.count(), costs.costs()};
      stats.peak_list_entries = costs.peak_list_entries();
    }
  }
  stats.peak_bytes = budget.peak();
  if (options.stats != nullptr) *options.stats = stats;
  return outcome;
}

}  // namespace

std::optional<Answer> frontier_answer(const Network& network, const FrontierOptions& options) {
  std::optional<SearchOutcome> outcome = search(network, true, options);
  if (!outcome) return std::nullopt;
  return Answer{outcome->count, cost_at_rank(outcome->costs, network.k)};
}

int frontier_width(const Network& network) { return frontier_plan(route_graph(network)).width; }

std::optional<WideCount> frontier_route_count(const Network& network, const FrontierOptions& options) {
  std::optional<SearchOutcome> outcome = search(network, false, options);
  if (!outcome) return std::nullopt;
  return outcome->count;
}

}  // namespace priced_routes
