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

// `rest` after a step costing `step`, where kNever stays kNever.
Cost after(Cost step, Cost rest) { return rest == kNever ? kNever : step + rest; }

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
  bool alive(std::size_t layer, std::size_t payload) const { return least_[payload_index(layer, payload)] != kNever; }

  // least_, from the last layer back: the least cost that completes a
  // payload's partial routes into routes of the kind counted, or kNever.
  bool find_least_costs() {
    if (!make_room(least_, graph_.layer_begin.back() * payloads_)) return false;
    least_.assign(graph_.layer_begin.back() * payloads_, kNever);
    for (std::size_t layer = plan_.steps.size(); layer-- > 0;) {
      const Cost full = plan_.steps[layer].weight;
      const Cost half = full / 2;
      for (std::size_t state = 0; state < graph_.layer_size(layer); ++state) {
        const Successors moves = graph_.successors[graph_.layer_begin[layer] + state];
        Cost* least = &least_[payload_index(layer, state * payloads_)];
        if (moves.skip < kCompletes) {
          const Cost* skipped = &least_[payload_index(layer + 1, moves.skip * payloads_)];
          std::copy(skipped, skipped + payloads_, least);
        }
        if (moves.take == kCompletes) {
          // Complete on this edge: at full price with the half-price edge
          // already used (or when unpriced), or at half price now.
          least[payloads_ - 1] = std::min(least[payloads_ - 1], full);
          if (payloads_ == 2) least[0] = std::min(least[0], half);
        } else if (moves.take != kNoState) {
          const Cost* taken = &least_[payload_index(layer + 1, moves.take * payloads_)];
          for (std::size_t h = 0; h < payloads_; ++h) least[h] = std::min(least[h], after(full, taken[h]));
          if (payloads_ == 2) least[0] = std::min(least[0], after(half, taken[1]));
        }
      }
    }
    return true;
  }

  // ---- layers ------------------------------------------------------------

  bool start_layer() {
    if (!make_room(current_.counts, payloads_) ||
        !make_room(current_.lists, payloads_, 1)) {
      return false;
    }
    current_.counts.assign(payloads_, WideCount{});
    current_.counts[0] = 1;
    // The empty route: cost 0, half-price edge unused.
    const CostCount empty_route{0, 1};
    current_.lists.append(std::span(&empty_route, keep_lists_ ? 1 : 0));
    for (std::size_t payload = 1; payload < payloads_; ++payload) current_.lists.close(0);
    return true;
  }

  // Adds the partial routes of payload `from`, moved by `move`, to payload
  // `to` of the next layer, or to the complete routes when `to` is kNoLink.
  // The links have room (at most three per payload and step).
  void carry(std::size_t from, std::uint32_t to, Move move) {
    if (to == kNoLink) {
      count_ += current_.counts[from];
    } else {
      next_.counts[to] += current_.counts[from];
    }
    if (!keep_lists_) return;
    std::uint32_t& head = to == kNoLink ? done_head_ : head_[to];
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

    const bool priced = payloads_ == 2;
    for (std::size_t state = 0; state < graph_.layer_size(layer); ++state) {
      const Successors moves = graph_.successors[graph_.layer_begin[layer] + state];
      for (std::uint32_t h = 0; h < payloads_; ++h) {
        const std::size_t from = state * payloads_ + h;
        if (!alive(layer, from)) continue;
        if (moves.skip < kCompletes) {
          const std::uint32_t to = moves.skip * payloads_ + h;
          if (alive(layer + 1, to)) carry(from, to, kSkip);
        }
        if (moves.take == kCompletes) {
          if (!priced || h == 1) carry(from, kNoLink, kFull);
          if (priced && h == 0) carry(from, kNoLink, kHalf);
        } else if (moves.take != kNoState) {
          const std::uint32_t to = moves.take * payloads_ + h;
          if (alive(layer + 1, to)) carry(from, to, kFull);
          if (priced && h == 0 && alive(layer + 1, to + 1)) carry(from, to + 1, kHalf);
        }
      }
    }
    if (keep_lists_ && (!merge_lists(layer) || !tighten_bound(layer + 1))) return false;
    std::swap(current_, next_);
    peak_list_entries_ = std::max(peak_list_entries_, current_.lists.entries());
    return true;
  }

  // ---- cost lists ----------------------------------------------------------

  // The lists chained from `head`, shifted by their moves, in inputs_;
  // returns their entries.
  std::size_t gather(std::uint32_t head, Weight weight) {
    const std::array<Cost, 3> shift = {0, weight, weight / 2};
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
  std::size_t payloads_;  // 2 when routes carry one half-price edge (half_used = 0, 1), 1 when unpriced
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
