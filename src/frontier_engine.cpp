#include "frontier_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "cost_list.h"
#include "frontier_order.h"
#include "route_graph.h"

namespace {

__extension__ typedef unsigned __int128 StateKey;

constexpr StateKey kHalfUsed = StateKey{1} << 127;

constexpr std::uint8_t kFree = 0;
constexpr std::uint8_t kClosed = 1;
constexpr std::uint8_t kToStart = 2;
constexpr std::uint8_t kToTarget = 3;
constexpr std::uint8_t kToSlot = 4;  // kToSlot + j: the other end is in slot j

constexpr std::uint32_t kNoLink = std::numeric_limits<std::uint32_t>::max();

// How a state meets the next edge; the cost added is 0, w or w/2.
enum Move : std::uint32_t { kSkip = 0, kFull = 1, kHalf = 2 };

using Labels = std::array<std::uint8_t, kMaxFrontierWidth>;

// One layer of states, in the order they were first reached.
struct Layer {
  std::vector<StateKey> keys;
  std::vector<WideCount> counts;
  std::vector<std::uint64_t> list_begin;  // state i's costs are costs[list_begin[i], list_begin[i+1])
  std::vector<CostCount> costs;

  std::size_t bytes() const {
    return keys.capacity() * sizeof(StateKey) + counts.capacity() * sizeof(WideCount) +
           list_begin.capacity() * sizeof(std::uint64_t) + costs.capacity() * sizeof(CostCount);
  }
  std::span<const CostCount> list(std::size_t i) const {
    return std::span(costs).subspan(list_begin[i], list_begin[i + 1] - list_begin[i]);
  }
};

std::uint64_t hash_key(StateKey key) {
  const auto low = static_cast<std::uint64_t>(key);
  const auto high = static_cast<std::uint64_t>(key >> 64);
  std::uint64_t h = low * 0x9E3779B97F4A7C15u ^ (high + 0x632BE59BD9B4E019u) * 0xC2B2AE3D27D4EB4Fu;
  return h ^ (h >> 31);
}

class FrontierSearch {
 public:
  FrontierSearch(const FrontierPlan& plan, bool priced, std::int32_t k, const FrontierOptions& options)
      : plan_(plan),
        priced_(priced),
        keep_lists_(priced && k >= 1),
        cap_(k >= 1 ? static_cast<std::uint64_t>(k) : 0),
        budget_(options.memory_budget),
        bits_(std::bit_width(static_cast<unsigned>(plan.width + kToSlot - 1))) {}

  // Runs every step; false when the budget ran out.
  bool run() {
    if (!start_layer()) return false;
    for (const FrontierStep& step : plan_.steps) {
      if (current_.keys.empty()) break;
      if (!advance(step)) return false;
    }
    return true;
  }

  const WideCount& count() const { return count_; }
  const CostList& costs() const { return result_; }
  FrontierStats stats() const { return stats_; }

 private:
  // ---- keys --------------------------------------------------------------

  Labels unpack(StateKey key) const {
    Labels labels{};
    const StateKey mask = (StateKey{1} << bits_) - 1;
    for (int j = 0; j < plan_.width; ++j) {
      labels[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>((key >> (j * bits_)) & mask);
    }
    return labels;
  }

  StateKey pack(const Labels& labels, bool half_used) const {
    StateKey key = half_used ? kHalfUsed : 0;
    for (int j = 0; j < plan_.width; ++j) key |= StateKey{labels[static_cast<std::size_t>(j)]} << (j * bits_);
    return key;
  }

  // ---- memory ------------------------------------------------------------

  std::size_t bytes_held() const {
    return current_.bytes() + next_.bytes() + table_.capacity() * sizeof(std::uint32_t) +
           (link_move_.capacity() + link_next_.capacity() + head_.capacity()) * sizeof(std::uint32_t) +
           (result_.capacity() + merged_.capacity() + scratch_.capacity()) * sizeof(CostCount);
  }

  // Whether `extra` more bytes fit the budget; records the peak.
  bool fits(std::size_t extra) {
    const std::size_t total = bytes_held() + extra;
    stats_.peak_bytes = std::max(stats_.peak_bytes, total);
    return total <= budget_;
  }

  // Makes room for `more` elements in `vector`, doubling within the budget.
  template <class T>
  bool make_room(std::vector<T>& vector, std::size_t more) {
    const std::size_t wanted = vector.size() + more;
    if (wanted <= vector.capacity()) return true;
    const std::size_t capacity = std::max({wanted, 2 * vector.capacity(), std::size_t{64}});
    if (!fits((capacity - vector.capacity()) * sizeof(T))) return false;
    vector.reserve(capacity);
    return true;
  }

  // ---- layers ------------------------------------------------------------

  bool start_layer() {
    current_.keys.assign(1, StateKey{0});
    current_.counts.assign(1, WideCount{1});
    current_.list_begin = {0, keep_lists_ ? 1u : 0u};
    if (keep_lists_) current_.costs.assign(1, CostCount{0, 1});
    return fits(0);
  }

  // The index of `key` in the next layer, added with count 0 if new; none
  // when the budget is exhausted.
  std::optional<std::uint32_t> find_or_add(StateKey key) {
    if (2 * (next_.keys.size() + 1) > table_.size() && !grow_table()) return std::nullopt;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = hash_key(key) & mask;; at = (at + 1) & mask) {
      const std::uint32_t held = table_[at];
      if (held == 0) break;
      if (next_.keys[held - 1] == key) return held - 1;
    }
    if (next_.keys.size() >= kNoLink / 4 || !make_room(next_.keys, 1) || !make_room(next_.counts, 1)) {
      return std::nullopt;
    }
    if (keep_lists_ && !make_room(head_, 1)) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(next_.keys.size());
    next_.keys.push_back(key);
    next_.counts.emplace_back();
    if (keep_lists_) head_.push_back(kNoLink);
    insert_into_table(key, index);
    return index;
  }

  void insert_into_table(StateKey key, std::uint32_t index) {
    const std::size_t mask = table_.size() - 1;
    std::size_t at = hash_key(key) & mask;
    while (table_[at] != 0) at = (at + 1) & mask;
    table_[at] = index + 1;
  }

  bool grow_table() {
    const std::size_t size = std::max<std::size_t>(1024, 2 * table_.size());
    if (!fits((size - table_.size()) * sizeof(std::uint32_t))) return false;
    table_.assign(size, 0);
    for (std::size_t i = 0; i < next_.keys.size(); ++i) insert_into_table(next_.keys[i], static_cast<std::uint32_t>(i));
    return true;
  }

  // Adds state `source`'s partial routes, moved by `move`, to `*head`'s chain.
  bool link(std::uint32_t& head, std::uint32_t source, Move move) {
    if (!keep_lists_) return true;
    if (!make_room(link_move_, 1) || !make_room(link_next_, 1)) return false;
    link_move_.push_back(source * 4 + move);
    link_next_.push_back(head);
    head = static_cast<std::uint32_t>(link_move_.size() - 1);
    return true;
  }

  // `labels` after the edge, for the partial routes of state `source`: the
  // leaving nodes must have no loose end; then the state joins the next layer.
  bool emit(Labels labels, bool half_used, std::uint32_t source, Move move, const FrontierStep& step) {
    for (std::uint32_t rest = step.leaving; rest != 0; rest &= rest - 1) {
      std::uint8_t& label = labels[static_cast<std::size_t>(std::countr_zero(rest))];
      if (label != kFree && label != kClosed) return true;
      label = kFree;
    }
    const std::optional<std::uint32_t> dest = find_or_add(pack(labels, half_used));
    if (!dest) return false;
    next_.counts[*dest] += current_.counts[source];
    return keep_lists_ ? link(head_[*dest], source, move) : true;
  }

  // A complete route: only counted when it is priced exactly once (or not at all when unpriced).
  bool complete(std::uint32_t source, Move move) {
    count_ += current_.counts[source];
    return link(done_head_, source, move);
  }

  bool advance(const FrontierStep& step) {
    next_.keys.clear();
    next_.counts.clear();
    next_.list_begin.clear();
    next_.costs.clear();
    head_.clear();
    link_move_.clear();
    link_next_.clear();
    done_head_ = kNoLink;
    std::fill(table_.begin(), table_.end(), 0u);

    const auto a = static_cast<std::size_t>(step.slot_x);
    const auto b = static_cast<std::size_t>(step.slot_y);
    const int a_end = kToSlot + step.slot_x;  // the label that points at slot a
    const int b_end = kToSlot + step.slot_y;
    for (std::uint32_t source = 0; source < current_.keys.size(); ++source) {
      const StateKey key = current_.keys[source];
      const bool half_used = (key & kHalfUsed) != 0;
      Labels labels = unpack(key);
      if (step.start_enters >= 0) labels[static_cast<std::size_t>(step.start_enters)] = kToStart;
      if (step.target_enters >= 0) labels[static_cast<std::size_t>(step.target_enters)] = kToTarget;

      if (!emit(labels, half_used, source, kSkip, step)) return false;

      const std::uint8_t la = labels[a];
      const std::uint8_t lb = labels[b];
      if (la == kClosed || lb == kClosed || la == b_end) continue;  // a third edge, or a cycle
      // The far end of each fragment, as the label that points at it.
      const int end_a = la == kFree ? a_end : la;
      const int end_b = lb == kFree ? b_end : lb;
      if (end_a < kToSlot && end_b < kToSlot) {
        // Node 1's fragment meets node n's: complete if no other fragment is open.
        bool others_open = false;
        for (std::size_t j = 0; j < static_cast<std::size_t>(plan_.width); ++j) {
          others_open |= j != a && j != b && labels[j] >= kToStart;
        }
        if (others_open) continue;
        if ((!priced_ || half_used) && !complete(source, kFull)) return false;
        if (priced_ && !half_used && !complete(source, kHalf)) return false;
        continue;
      }
      Labels joined = labels;
      if (la != kFree) joined[a] = kClosed;
      if (lb != kFree) joined[b] = kClosed;
      if (end_a >= kToSlot) joined[static_cast<std::size_t>(end_a - kToSlot)] = static_cast<std::uint8_t>(end_b);
      if (end_b >= kToSlot) joined[static_cast<std::size_t>(end_b - kToSlot)] = static_cast<std::uint8_t>(end_a);
      if (!emit(joined, half_used, source, kFull, step)) return false;
      if (priced_ && !half_used && !emit(joined, true, source, kHalf, step)) return false;
    }
    if (keep_lists_ && !merge_lists(step.weight)) return false;
    std::swap(current_, next_);
    stats_.peak_states = std::max(stats_.peak_states, current_.keys.size());
    stats_.peak_list_entries = std::max(stats_.peak_list_entries, current_.costs.size());
    return true;
  }

  // Merges the lists chained at `head` into merged_.
  void merge_chain(std::uint32_t head, Weight weight) {
    const std::array<Cost, 3> shift = {0, weight, weight / 2};
    merged_.clear();
    for (std::uint32_t at = head; at != kNoLink; at = link_next_[at]) {
      const std::uint32_t source = link_move_[at] / 4;
      merge_shifted(merged_, current_.list(source), shift[link_move_[at] % 4], cap_, scratch_);
    }
  }

  bool merge_lists(Weight weight) {
    if (!make_room(next_.list_begin, next_.keys.size() + 1)) return false;
    next_.list_begin.push_back(0);
    for (std::size_t dest = 0; dest < next_.keys.size(); ++dest) {
      merge_chain(head_[dest], weight);
      if (!make_room(next_.costs, merged_.size())) return false;
      next_.costs.insert(next_.costs.end(), merged_.begin(), merged_.end());
      next_.list_begin.push_back(next_.costs.size());
    }
    if (done_head_ != kNoLink) {
      merge_chain(done_head_, weight);
      merge_shifted(result_, merged_, 0, cap_, scratch_);
    }
    return fits(0);
  }

  const FrontierPlan& plan_;
  bool priced_;      // routes carry exactly one half-price edge
  bool keep_lists_;  // cost lists are kept (priced, and k >= 1)
  std::uint64_t cap_;  // k: each list keeps its smallest k costs
  std::size_t budget_;
  int bits_;  // bits per label

  Layer current_;
  Layer next_;
  std::vector<std::uint32_t> table_;      // open addressing over next_.keys: index + 1, 0 = empty
  std::vector<std::uint32_t> head_;       // per next state: its first link, or kNoLink
  std::vector<std::uint32_t> link_move_;  // per link: source state * 4 + Move
  std::vector<std::uint32_t> link_next_;  // per link: the next link of the same chain, or kNoLink
  std::uint32_t done_head_ = kNoLink;     // the chain of completed routes of this step
  CostList merged_;
  CostList scratch_;

  WideCount count_;
  CostList result_;  // the smallest k costs of the complete routes
  FrontierStats stats_;
};

struct SearchOutcome {
  WideCount count;
  CostList costs;
};

std::optional<SearchOutcome> search(const Network& network, bool priced, const FrontierOptions& options) {
  const FrontierPlan plan = frontier_plan(route_graph(network));
  if (plan.width > kMaxFrontierWidth) return std::nullopt;
  FrontierSearch search(plan, priced, network.k, options);
  const bool finished = search.run();
  if (options.stats != nullptr) {
    *options.stats = search.stats();
    options.stats->width = plan.width;
  }
  if (!finished) return std::nullopt;
  return SearchOutcome{search.count(), search.costs()};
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
