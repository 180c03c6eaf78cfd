#include "frontier/frontier_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cassert>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "frontier/frontier_graph.h"
#include "kit/cost_merge.h"
#include "kit/memory_budget.h"
#include "kit/packed_lists.h"
#include "kit/thread_team.h"
#include "kit/threads.h"
#include "model/cost_list.h"
#include "model/frontier_plan.h"

namespace priced_routes {

namespace {

constexpr Cost kNever = std::numeric_limits<Cost>::max();  // the least cost of a payload that cannot complete
constexpr std::uint32_t kNoLink = std::numeric_limits<std::uint32_t>::max();  // above every packed link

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

// The least costs of the states first..last - 1 of layer `layer` from those
// of the next (`later`), with the payloads per state known to the compiler
// in the loop over states.
template <std::uint32_t kPayloads>
void least_costs_of_states(const FrontierGraph& graph, std::size_t layer, std::size_t first, std::size_t last,
                           Weight weight, std::span<const Cost> later, std::span<Cost> least) {
  const std::array<Cost, 3> price = move_costs(weight);
  const Successors* successors = graph.successors.data() + graph.layer_begin[layer];
  for (std::size_t state = first; state < last; ++state) {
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

// The `part`-th of `parts` runs of equal length that 0..size-1 is cut into: its first index.
std::size_t run_begin(std::size_t size, unsigned part, unsigned parts) { return size * part / parts; }

// Per payload of every layer (payload p of layer i at layer_begin[i] *
// payloads + p), the least cost that completes its partial routes into
// routes of the kind counted, or kNever; from the last layer back, each
// layer's states shared by `threads`. None when the budget runs out or the
// deadline passes.
std::optional<std::vector<Cost>> least_completion_costs(const FrontierPlan& plan, const FrontierGraph& graph,
                                                        std::uint32_t payloads, MemoryBudget& budget,
                                                        const LayerThreads& threads, const Deadline* deadline,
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
    const std::span<Cost> these = layer_range(all, graph, layer, payloads);
    const std::size_t states = graph.layer_size(layer);
    const auto of_states = [&](std::size_t first, std::size_t last) {
      if (payloads == 2) {
        least_costs_of_states<2>(graph, layer, first, last, weight, later, these);
      } else {
        least_costs_of_states<1>(graph, layer, first, last, weight, later, these);
      }
    };
    const unsigned parts = threads.parts(states);
    if (parts == 1) {
      of_states(0, states);
    } else {
      threads.team->share(parts, (states + kSharedRun - 1) / kSharedRun, [&](unsigned, std::size_t run) {
        of_states(run * kSharedRun, std::min(states, (run + 1) * kSharedRun));
      });
    }
    if (passed(deadline)) return std::nullopt;
    progress.advance(states_share(graph, layer, plan.steps.size()));
  }
  return least;
}

// ---- forward pass: counts and cost lists -----------------------------------

// A move of payload `from` into payload `to` of the next layer, packed as
// from * kLinkMoves + move; kListed is set in `to` when `from` has a cost
// list that is not empty (to is below kMaxLinkPayloads < kListed).
struct Link {
  std::uint32_t to;
  std::uint32_t from_move;
};
constexpr std::uint32_t kListed = std::uint32_t{1} << 31;
static_assert(kMaxLinkPayloads <= kListed, "the flag of a link is above its target");

// The payloads of one layer: payload p = state * payloads + half_used. The
// lists come in parts of part_size payloads, part i holding payloads
// i * part_size on, each written by one thread.
struct Layer {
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
struct Lane {
  std::vector<std::vector<Link>> links;  // per part of the next layer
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
    std::size_t total = links.capacity() * sizeof(std::vector<Link>) +
                        (done.capacity() + ends.capacity() + sorted.capacity()) * sizeof(std::uint32_t) +
                        complete.capacity() * sizeof(CostCount) +
                        inputs.capacity() * sizeof(ShiftedList) + merger.bytes() +
                        histogram.capacity() * sizeof(std::uint64_t);
    for (const std::vector<Link>& part : links) total += part.capacity() * sizeof(Link);
    return total;
  }
};

// What the lists of one part of the next layer hold: the lowest and
// highest sum of a cost and its payload's least completion, and the routes.
struct PartSums {
  Cost lowest = kNever;
  Cost highest = 0;
  std::uint64_t routes = 0;
  std::size_t list_room = 0;  // entries the part's lists were last given room for
};

// The forward pass: from the empty route on, layer by layer, the count and
// the capped, pruned cost list of every live payload, and those of the
// complete routes.
//
// A layer shared by threads: runs of the layer's states, each taken by the
// next thread free, are moved, and each link is handed on to its target's
// part (the next layer's payloads cut into equal runs); then each part, taken
// by the next thread free, has its counts added up and its lists merged, and
// is summed into that thread's histogram for the bound. No two threads write
// the same thing, and each list is the merge of the same lists whoever
// merges it, so the answer is the same on any number of threads.
class ForwardPass {
 public:
  // `least` is least_completion_costs() of the same plan, graph and payloads.
  ForwardPass(const FrontierPlan& plan, const FrontierGraph& graph, const std::vector<Cost>& least, bool priced,
              std::int32_t k, MemoryBudget& budget, const LayerThreads& threads, const Deadline* deadline,
              const PhaseProgress& progress)
      : plan_(plan),
        graph_(graph),
        least_(least),
        payloads_(priced ? 2 : 1),
        keep_lists_(priced && k >= 1),
        cap_(k >= 1 ? static_cast<std::uint64_t>(k) : 0),
        budget_(budget),
        threads_(threads),
        deadline_(deadline),
        progress_(progress) {
    assert(graph.layer_begin.size() == plan.steps.size() + 2);
    assert(least.size() == graph.layer_begin.back() * payloads_);
  }

  // Runs every step; false when the budget ran out or the deadline passed.
  bool run() {
    if (!start_layer()) return false;
    for (std::size_t layer = 0; layer < plan_.steps.size(); ++layer) {
      if (!advance(layer) || passed(deadline_)) return false;
      progress_.advance(states_share(graph_, 0, layer + 1));
    }
    while (runs_.size() >= 2) {
      if (!merge_last_runs()) return false;
    }
    return true;
  }

  const WideCount& count() const { return count_; }
  // The smallest k costs of the complete routes, up to a bound at least the k-th of them.
  CostList costs() const { return runs_.empty() ? CostList{} : runs_.front(); }
  std::size_t entries() const { return entries_; }

 private:
  // ---- memory ---------------------------------------------------------------

  std::size_t lanes_bytes() const {
    std::size_t total = lanes_.capacity() * sizeof(Lane);
    for (const Lane& lane : lanes_) total += lane.bytes();
    return total;
  }
  std::size_t bytes_held() const {
    return graph_.bytes() + least_.capacity() * sizeof(Cost) + current_.bytes() + next_.bytes() + lanes_bytes() +
           sums_.capacity() * sizeof(PartSums) + runs_bytes() + merged_.capacity() * sizeof(CostCount) +
           inputs_.capacity() * sizeof(ShiftedList) + merger_.bytes();
  }
  std::size_t runs_bytes() const {
    std::size_t total = runs_.capacity() * sizeof(CostList);
    for (const CostList& run : runs_) total += run.capacity() * sizeof(CostCount);
    return total + spare_.capacity() * sizeof(CostCount);
  }
  bool make_room(auto& store, std::size_t more) {
    return reserve_within(store, more, budget_, [this] { return bytes_held(); });
  }

  std::span<const Cost> least_of(std::size_t layer) const {
    return layer_range(std::span(least_), graph_, layer, payloads_);
  }

  // ---- layers --------------------------------------------------------------

  bool start_layer() {
    if (!make_room(current_.counts, payloads_) || !make_room(current_.parts, 1)) return false;
    current_.parts.resize(1);
    PackedLists& lists = current_.parts[0];
    if (!lists.reserve(payloads_, 1, budget_, [this] { return bytes_held(); })) return false;
    current_.payloads = payloads_;
    current_.part_size = payloads_;
    current_.counts.assign(payloads_, WideCount{});
    current_.counts[0] = 1;
    // The empty route: cost 0, half-price edge unused.
    const CostCount empty_route{0, 1};
    lists.append(std::span(&empty_route, keep_lists_ ? 1 : 0));
    for (std::size_t payload = 1; payload < payloads_; ++payload) lists.close(0);
    return true;
  }

  // Readies the lanes of `threads` threads and the next layer's `parts`
  // parts; false when the budget runs out.
  bool ready(unsigned threads, unsigned parts, std::size_t next_payloads) {
    const auto room = [this](auto& store, std::size_t more) { return make_room(store, more); };
    if (!grow_to(lanes_, threads, room)) return false;
    for (Lane& lane : lanes_) {
      if (!grow_to(lane.links, parts, room)) return false;
      for (std::vector<Link>& part : lane.links) part.clear();
      lane.done.clear();
      lane.done_count = 0;
      lane.complete.clear();
      lane.histogram_zeroed = false;
    }
    if (!grow_to(next_.parts, parts, room) || !grow_to(sums_, parts, room) ||
        !grow_to(next_.counts, next_payloads, room)) {
      return false;
    }
    std::fill(sums_.begin(), sums_.end(), PartSums{});
    next_.payloads = next_payloads;
    next_.part_size = std::max<std::size_t>(1, (next_payloads + parts - 1) / parts);
    return true;
  }

  // Moves the live payloads of states first..last - 1 of layer `layer`
  // along their moves: links into live payloads of the next layer, handed
  // to their parts, and moves that complete routes; with kPayloads =
  // payloads_ known to the compiler in the loop over states. False when
  // `room` refuses a growth.
  template <std::uint32_t kPayloads, class Room>
  bool move_states(std::size_t layer, std::size_t first, std::size_t last, Lane& lane, const Room& room) {
    const std::span<const Cost> least = least_of(layer);
    const std::span<const Cost> later = least_of(layer + 1);
    const Successors* successors = graph_.successors.data() + graph_.layer_begin[layer];
    const std::size_t part_size = next_.part_size;
    bool granted = true;
    for (std::size_t state = first; state < last && granted; ++state) {
      for (std::uint32_t h = 0; h < kPayloads; ++h) {
        const std::size_t from = state * kPayloads + h;
        if (least[from] == kNever) continue;
        const auto from_move = [&](Move move) { return static_cast<std::uint32_t>(from * kLinkMoves + move); };
        const std::uint32_t listed = keep_lists_ && !current_.list(from).empty() ? kListed : 0;
        for_each_move<kPayloads>(
            successors[state], h,
            [&](std::uint32_t to, Move move) {
              if (later[to] == kNever) return;
              std::vector<Link>& part = lane.links[to / part_size];
              if (!room(part, 1)) {
                granted = false;
                return;
              }
              part.push_back({to | listed, from_move(move)});
            },
            [&](Move move) {
              lane.done_count += current_.counts[from];
              if (!keep_lists_) return;
              if (!room(lane.done, 1)) {
                granted = false;
                return;
              }
              lane.done.push_back(from_move(move));
            });
      }
    }
    return granted;
  }

  // The counts of part `part` of the next layer, and its lists when kept,
  // from the links handed to it by every lane, with `lane`'s working
  // space. False when `room` (for the lane) or `ask` (a growth of the
  // part's lists) refuses.
  template <class Room, class Ask>
  bool fill_part(std::size_t layer, std::size_t part, Lane& lane, const Room& room, const Ask& ask) {
    const std::size_t first = std::min(next_.payloads, part * next_.part_size);
    const std::size_t last = std::min(next_.payloads, first + next_.part_size);
    std::fill(next_.counts.begin() + static_cast<std::ptrdiff_t>(first),
              next_.counts.begin() + static_cast<std::ptrdiff_t>(last), WideCount{});
    // The counts, and the links that bring a list counted by target.
    const std::size_t targets = last - first;
    if (keep_lists_ && !room(lane.ends, targets - std::min(targets, lane.ends.size()))) return false;
    lane.ends.assign(keep_lists_ ? targets : 0, 0);
    std::size_t links = 0;
    for (const Lane& mover : lanes_) {
      for (const Link& link : mover.links[part]) {
        const std::uint32_t to = link.to & ~kListed;
        next_.counts[to] += current_.counts[link.from_move / kLinkMoves];
        if (link.to & kListed) {
          ++lane.ends[to - first];
          ++links;
        }
      }
    }
    if (!keep_lists_) return true;
    if (!room(lane.sorted, links - std::min(links, lane.sorted.size()))) return false;
    lane.sorted.resize(links);
    std::uint32_t begin = 0;
    for (std::uint32_t& end : lane.ends) {
      begin += end;
      end = begin;
    }
    if (links != 0) {
      for (const Lane& mover : lanes_) {
        for (const Link& link : mover.links[part]) {
          if (link.to & kListed) lane.sorted[--lane.ends[(link.to & ~kListed) - first]] = link.from_move;
        }
      }
    }
    // Now ends[j] is where target j's links begin; they end where the next target's begin.

    const Weight weight = plan_.steps[layer].weight;
    const std::span<const Cost> later = least_of(layer + 1);
    PackedLists& lists = next_.parts[part];
    PartSums& sums = sums_[part];
    lists.clear();
    if (!ask(lists, targets, 0)) return false;
    if (links == 0) {
      for (std::size_t j = 0; j < targets; ++j) lists.close(0);
      return true;
    }
    for (std::size_t j = 0; j < targets; ++j) {
      const std::size_t end = j + 1 < targets ? lane.ends[j + 1] : links;
      const std::size_t entries =
          gather(lane.inputs, std::span(lane.sorted).subspan(lane.ends[j], end - lane.ends[j]), weight, room);
      if (entries == kRefused) return false;
      if (entries == 0) {
        lists.close(0);
        continue;
      }
      if (lists.entries() + entries > sums.list_room) {
        // Room for at least as many entries again, so that growth is asked for rarely.
        const std::size_t more = std::max(entries, lists.entries());
        if (!ask(lists, 0, more)) return false;
        sums.list_room = lists.entries() + more;
      }
      // A dead payload has no links in, so its list is empty whatever the limit.
      const Cost least = later[first + j];
      const Cost limit = bound_ == kNever ? kNever : bound_ - least;
      const std::size_t written = lane.merger.merge(lane.inputs, cap_, limit, lists.end());
      lists.close(written);
      if (written == 0) continue;
      const std::span<const CostCount> list = lists[j];
      sums.lowest = std::min(sums.lowest, list.front().cost + least);
      sums.highest = std::max(sums.highest, list.back().cost + least);
      for (const CostCount& entry : list) sums.routes += entry.count;
    }
    return true;
  }

  static constexpr std::size_t kRefused = std::numeric_limits<std::size_t>::max();

  // The lists of the links `from_moves`, shifted by their moves, in
  // `inputs`; returns their entries, or kRefused when `room` refuses.
  template <class Room>
  std::size_t gather(std::vector<ShiftedList>& inputs, std::span<const std::uint32_t> from_moves, Weight weight,
                     const Room& room) const {
    const std::array<Cost, 3> shift = move_costs(weight);
    inputs.clear();
    if (!room(inputs, from_moves.size())) return kRefused;
    std::size_t entries = 0;
    for (const std::uint32_t from_move : from_moves) {
      const std::span<const CostCount> list = current_.list(from_move / kLinkMoves);
      inputs.push_back({list, shift[from_move % kLinkMoves]});
      entries += list.size();
    }
    return entries;
  }

  bool advance(std::size_t layer) {
    const std::size_t states = graph_.layer_size(layer);
    const std::size_t next_payloads = graph_.layer_size(layer + 1) * payloads_;
    // The next layer's payloads are the sources of the next step's links,
    // packed as payload * kLinkMoves + move in 32 bits: they stay below
    // kMaxLinkPayloads = kNoLink / kLinkMoves. A part's links are counted in
    // 32 bits too: at most three per payload of the layer.
    if (next_payloads >= kMaxLinkPayloads || 3 * current_.payloads >= kNoLink) return false;
    // Merges of lists whose costs lie close (small weights) go the dense way
    // (cost_merge.h), at a fraction of the sparse way's time per entry.
    const bool dense = current_span_ <= CostMerger::kSlotsPerEntry * current_entries_;
    const unsigned threads = threads_.parts(states, current_entries_ / (dense ? 4 : 1));
    const unsigned parts = threads == 1 ? 1 : threads * kPartsPerThread;
    if (!ready(threads, parts, next_payloads)) return false;

    // Slots of the shared budget: the lanes, then the next layer's parts.
    std::vector<std::size_t> held;
    for (const Lane& lane : lanes_) held.push_back(lane.bytes());
    for (const PackedLists& lists : next_.parts) held.push_back(lists.bytes());
    std::size_t slots_held = 0;
    for (const std::size_t bytes : held) slots_held += bytes;
    SlotBudget shared(budget_, bytes_held() - slots_held, std::move(held));
    const auto lists_slot = static_cast<unsigned>(lanes_.size());
    std::atomic<bool> refused{false};
    const auto room_of = [&](unsigned thread) {
      return [this, &shared, thread](auto& store, std::size_t more) {
        return shared.reserve(thread, store, more, [this, thread] { return lanes_[thread].bytes(); });
      };
    };
    const auto ask_of = [&](std::size_t part) {
      const auto slot = lists_slot + static_cast<unsigned>(part);
      return [this, &shared, part, slot](PackedLists& lists, std::size_t more_lists, std::size_t more_entries) {
        return shared.ask(
            slot,
            [&](MemoryBudget& budget, const auto& held_now) {
              return lists.reserve(more_lists, more_entries, budget, held_now);
            },
            [this, part] { return next_.parts[part].bytes(); });
      };
    };
    // work(thread, item) for items 0..items-1, as ThreadTeam::share; false
    // once one has failed.
    const auto share = [&](std::size_t items, const auto& work) {
      const auto guarded = [&](unsigned thread, std::size_t item) {
        if (!refused && !work(thread, item)) refused = true;
      };
      if (threads == 1) {
        for (std::size_t item = 0; item < items; ++item) guarded(0, item);
      } else {
        threads_.team->share(threads, items, guarded);
      }
      return !refused;
    };

    const bool moved = share((states + kSharedRun - 1) / kSharedRun, [&](unsigned thread, std::size_t run) {
      const std::size_t first = run * kSharedRun;
      const std::size_t last = std::min(states, first + kSharedRun);
      return payloads_ == 2 ? move_states<2>(layer, first, last, lanes_[thread], room_of(thread))
                            : move_states<1>(layer, first, last, lanes_[thread], room_of(thread));
    });
    if (!moved || !share(parts, [&](unsigned thread, std::size_t part) {
          return fill_part(layer, part, lanes_[thread], room_of(thread), ask_of(part));
        })) {
      return false;
    }
    for (const Lane& lane : lanes_) count_ += lane.done_count;
    if (keep_lists_ && (!merge_complete(layer, threads, room_of) || !tighten_bound(layer, threads, parts, share, room_of))) {
      return false;
    }
    current_entries_ = 0;
    Cost lowest = kNever;
    Cost highest = 0;
    for (unsigned part = 0; part < parts; ++part) {
      current_entries_ += next_.parts[part].entries();
      lowest = std::min(lowest, sums_[part].lowest);
      highest = std::max(highest, sums_[part].highest);
    }
    current_span_ = lowest <= highest ? static_cast<std::uint64_t>(highest - lowest) : 0;
    entries_ += current_entries_;
    std::swap(current_, next_);
    return true;
  }

  // ---- cost lists ----------------------------------------------------------

  // This step's complete routes: each lane's merged on its own thread, cut
  // to bound_, then added to the runs.
  template <class RoomOf>
  bool merge_complete(std::size_t layer, unsigned threads, const RoomOf& room_of) {
    std::atomic<bool> refused{false};
    const auto merge_lane = [&](unsigned thread) {
      Lane& lane = lanes_[thread];
      lane.complete.clear();
      if (lane.done.empty()) return;
      const auto room = room_of(thread);
      const std::size_t entries = gather(lane.inputs, lane.done, plan_.steps[layer].weight, room);
      if (entries == kRefused || !room(lane.complete, entries)) {
        refused = true;
        return;
      }
      lane.complete.resize(entries);
      lane.complete.resize(lane.merger.merge(lane.inputs, cap_, bound_, lane.complete.data()));
    };
    // Lane i's moves merged with lane i's working space, by whichever thread takes item i.
    if (threads == 1) {
      merge_lane(0);
    } else {
      threads_.team->share(threads, threads, [&](unsigned, std::size_t lane) { merge_lane(static_cast<unsigned>(lane)); });
    }
    if (refused) return false;
    for (Lane& lane : lanes_) {
      if (!lane.complete.empty() && !add_run(lane.complete)) return false;
    }
    return true;
  }

  // `list` (emptied) added to the complete routes' runs: a new run, then the
  // last two merged (cut to bound_) while the earlier is at most twice the
  // later, so that the runs fall in size at least twofold and each entry is
  // merged a few times (O(log) in all), not once per step.
  bool add_run(CostList& list) {
    if (!make_room(runs_, 1)) return false;
    runs_.push_back(std::move(list));
    list.clear();
    list.swap(spare_);  // the buffer of a run merged away, so that the lane's list keeps its pages
    while (runs_.size() >= 2 && runs_[runs_.size() - 2].size() <= 2 * runs_.back().size()) {
      if (!merge_last_runs()) return false;
    }
    return true;
  }

  // The last two runs merged into one.
  bool merge_last_runs() {
    const CostList& later = runs_.back();
    const CostList& earlier = runs_[runs_.size() - 2];
    inputs_.clear();
    if (!make_room(inputs_, 2)) return false;
    inputs_.push_back({earlier, 0});
    inputs_.push_back({later, 0});
    merged_.clear();
    if (!make_room(merged_, earlier.size() + later.size())) return false;
    merged_.resize(earlier.size() + later.size());
    merged_.resize(merger_.merge(inputs_, cap_, bound_, merged_.data()));
    if (runs_.back().capacity() > spare_.capacity()) spare_.swap(runs_.back());
    runs_.pop_back();
    runs_.back().swap(merged_);
    return true;
  }

  // bound_ lowered to a cost that at least cap_ routes cost no more than,
  // from the next layer's lists and least costs of completion: every partial
  // route completes at least once at its cost plus its payload's least cost
  // of completion, and distinct partial routes complete to distinct routes.
  // Read from a histogram of those sums with at most kBuckets buckets, each
  // counting as its top cost: each thread sums the parts it takes into its
  // own histogram, then the histograms are added up, a run of buckets per
  // thread. bound_ stays while the lists hold fewer than cap_ routes. False
  // when the budget runs out.
  template <class Share, class RoomOf>
  bool tighten_bound(std::size_t layer, unsigned threads, unsigned parts, const Share& share,
                     const RoomOf& room_of) {
    constexpr std::size_t kBuckets = std::size_t{1} << 16;
    Cost lowest = kNever;
    Cost highest = 0;
    std::uint64_t routes = 0;
    for (unsigned part = 0; part < parts; ++part) {
      lowest = std::min(lowest, sums_[part].lowest);
      highest = std::max(highest, sums_[part].highest);
      routes += sums_[part].routes;
    }
    if (routes < cap_) return true;
    const int shift = std::bit_width(static_cast<std::uint64_t>(highest - lowest) / kBuckets);
    const std::size_t buckets = static_cast<std::size_t>((highest - lowest) >> shift) + 1;
    const std::span<const Cost> later = least_of(layer + 1);
    const bool summed = share(parts, [&](unsigned thread, std::size_t part) {
      Lane& lane = lanes_[thread];
      if (!lane.histogram_zeroed) {
        if (!room_of(thread)(lane.histogram, buckets - std::min(buckets, lane.histogram.size()))) return false;
        lane.histogram.assign(buckets, 0);
        lane.histogram_zeroed = true;
      }
      const std::size_t first = std::min(next_.payloads, part * next_.part_size);
      const PackedLists& lists = next_.parts[part];
      for (std::size_t j = 0; j < lists.size(); ++j) {
        const Cost least = later[first + j];
        for (const CostCount& entry : lists[j]) {
          lane.histogram[static_cast<std::size_t>((entry.cost + least - lowest) >> shift)] += entry.count;
        }
      }
      return true;
    });
    if (!summed) return false;
    // The lanes that took no part have no histogram of this layer.
    std::vector<std::vector<std::uint64_t>*> histograms;
    for (unsigned thread = 0; thread < threads; ++thread) {
      if (lanes_[thread].histogram_zeroed) histograms.push_back(&lanes_[thread].histogram);
    }
    std::vector<std::uint64_t>& total = *histograms.front();
    const std::size_t runs = histograms.size() == 1 ? 0 : threads;
    share(runs, [&](unsigned, std::size_t run) {
      for (std::size_t bucket = run_begin(buckets, static_cast<unsigned>(run), threads);
           bucket < run_begin(buckets, static_cast<unsigned>(run) + 1, threads); ++bucket) {
        for (std::size_t other = 1; other < histograms.size(); ++other) total[bucket] += (*histograms[other])[bucket];
      }
      return true;
    });
    std::uint64_t counted = 0;
    for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
      counted += total[bucket];
      if (counted >= cap_) {
        const Cost top = lowest + (static_cast<Cost>(bucket + 1) << shift) - 1;
        bound_ = std::min({bound_, top, highest});
        return true;
      }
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
  LayerThreads threads_;
  const Deadline* deadline_;
  const PhaseProgress& progress_;

  Cost bound_ = kNever;  // a cost the k-th smallest is known not to exceed
  Layer current_;
  Layer next_;
  std::size_t current_entries_ = 0;      // the entries of current_'s lists
  std::uint64_t current_span_ = 0;       // and the span of their costs (plus least completions)
  std::size_t entries_ = 0;              // those of every layer so far
  std::vector<Lane> lanes_;              // per thread
  std::vector<PartSums> sums_;           // per part of next_
  std::vector<ShiftedList> inputs_;      // the two runs of merge_last_runs()
  CostMerger merger_;
  CostList merged_;

  WideCount count_;
  std::vector<CostList> runs_;  // the complete routes' smallest k costs up to bound_, in runs (add_run)
  CostList spare_;              // a buffer left by a run merged away
};

// What a run of the frontier engine finds.
struct FrontierOutcome {
  WideCount count;
  CostList costs;
};

// One run on a team of `team_threads`: the plan, its states, their least
// costs of completion, then the forward pass; priced routes with their
// costs, or unpriced routes counted alone. None when the plan is too wide,
// the budget runs out or the deadline passes.
std::optional<FrontierOutcome> run_frontier_on(const FrontierPlan& plan, bool priced, std::int32_t k,
                                               const FrontierOptions& options, unsigned team_threads,
                                               FrontierStats& stats) {
  stats = {};
  std::optional<FrontierOutcome> outcome;
  MemoryBudget budget(options.memory_budget);
  PhaseProgress progress(options.progress);
  // Rough shares of a run's time, from runs on grids and king grids: every
  // part is linear in the states when counting, while cost lists make the
  // forward pass nearly all of it.
  const bool lists = priced && k >= 1;
  const std::array<double, 3> shares = lists ? std::array{0.05, 0.05, 0.9} : std::array{0.4, 0.2, 0.4};
  ThreadTeam team(team_threads);
  const LayerThreads threads{&team, options.serial_states};
  const Deadline* deadline = options.deadline;
  auto started = std::chrono::steady_clock::now();
  const auto lap = [&started] {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - started).count();
    started = now;
    return seconds;
  };
  if (plan.width <= kMaxFrontierWidth && !passed(deadline)) {
    const std::uint32_t payloads = priced ? 2 : 1;
    progress.begin(shares[0]);
    if (const std::optional<FrontierGraph> graph =
            frontier_graph(plan, payloads * sizeof(Cost), budget, threads, deadline)) {
      stats.total_states = graph->layer_begin.back();
      stats.build_seconds = lap();
      progress.begin(shares[1]);
      if (const std::optional<std::vector<Cost>> least =
              least_completion_costs(plan, *graph, payloads, budget, threads, deadline, progress)) {
        stats.backward_seconds = lap();
        progress.begin(shares[2]);
        ForwardPass pass(plan, *graph, *least, priced, k, budget, threads, deadline, progress);
        if (pass.run()) outcome = FrontierOutcome{pass.count(), pass.costs()};
        stats.forward_seconds = lap();
        stats.list_entries = pass.entries();
      }
    }
  }
  if (outcome) progress.done();
  stats.peak_bytes = budget.peak();
  return outcome;
}

// run_frontier_on() on the threads asked for; then, if that ran out of
// memory, on one thread, which holds less (no per-thread buffers): threads
// never cost an answer that one thread finds within the budget.
std::optional<FrontierOutcome> run_frontier(const FrontierPlan& plan, bool priced, std::int32_t k,
                                            const FrontierOptions& options) {
  const unsigned threads = threads_to_use(options.threads);
  FrontierStats stats;
  std::optional<FrontierOutcome> outcome = run_frontier_on(plan, priced, k, options, threads, stats);
  if (!outcome && threads > 1 && plan.width <= kMaxFrontierWidth && !passed(options.deadline) &&
      stats.peak_bytes > options.memory_budget) {
    outcome = run_frontier_on(plan, priced, k, options, 1, stats);
  }
  if (options.stats != nullptr) *options.stats = stats;
  return outcome;
}

}  // namespace

std::optional<Answer> frontier_answer(const PreparedNetwork& network, std::int32_t k, const FrontierOptions& options) {
  std::optional<FrontierOutcome> outcome = run_frontier(network.frontier_plan(), true, k, options);
  if (!outcome) return std::nullopt;
  return Answer{outcome->count, cost_at_rank(outcome->costs, k)};
}

namespace {

// The slots in use after each step of `plan`.
std::vector<int> frontier_sizes(const FrontierPlan& plan) {
  std::vector<int> sizes;
  std::uint64_t used = 0;
  for (const FrontierStep& step : plan.steps) {
    used |= (std::uint64_t{1} << step.slot_x) | (std::uint64_t{1} << step.slot_y);
    used &= ~step.leaving;
    sizes.push_back(std::popcount(used));
  }
  return sizes;
}

// The states of every layer of `plan`: the sample's, then each further
// layer as the last sampled one times `growth` per frontier node more (or
// fewer). Whether they are all exact.
std::pair<std::vector<double>, bool> estimated_layer_states(const FrontierPlan& plan) {
  const std::vector<std::size_t> sample = frontier_layer_sizes(plan, kFrontierSampleStates);
  std::vector<double> states(sample.begin(), sample.end());
  const std::size_t layers = plan.steps.size() + 1;
  if (states.size() == layers) return {states, true};
  const std::vector<int> sizes = frontier_sizes(plan);  // sizes[i]: after step i, so of layer i + 1
  const std::size_t last = states.size() - 1;
  const int last_size = last == 0 ? 0 : sizes[last - 1];
  // The growth per frontier node that the sample shows, from one state with none.
  const double growth = last_size <= 0 ? 4.0 : std::clamp(std::pow(states[last], 1.0 / last_size), 1.5, 8.0);
  for (std::size_t layer = states.size(); layer < layers; ++layer) {
    states.push_back(states[last] * std::pow(growth, sizes[layer - 1] - last_size));
  }
  return {states, false};
}

}  // namespace

Estimate frontier_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads) {
  const FrontierPlan& plan = network.frontier_plan();
  if (plan.width > kMaxFrontierWidth) return kCannot;
  const auto [states, exact] = estimated_layer_states(plan);
  const bool lists = k >= 1;
  // The costs a route can take: 0 up to every weight of the plan, and up to
  // n - 1 of the heaviest, as a route has at most n - 1 edges.
  double weights = 0;
  double heaviest = 0;
  for (const FrontierStep& step : plan.steps) {
    weights += step.weight;
    heaviest = std::max(heaviest, static_cast<double>(step.weight));
  }
  const double span = 1 + std::min(weights, std::max(network.graph().n - 1, 0) * heaviest);
  double total_states = 0;
  double largest = 0;
  double entries = 0;
  double largest_entries = 0;
  for (const double layer : states) {
    total_states += layer;
    largest = std::max(largest, layer);
    if (!lists) continue;
    const double kept = std::min(2 * layer * std::min(span, static_cast<double>(k)), kFrontierEntriesPerRank * k);
    entries += kept;
    largest_entries = std::max(largest_entries, kept);
  }
  const double used = threads != 0 ? threads : usable_cpus();
  const double cores = 1 + kFrontierCorePerThread * (std::min(used, double{kMaxThreads}) - 1);
  const double one_thread = total_states / kFrontierStatesPerSecond +
                            2 * total_states / kFrontierPayloadsPerSecond + entries / kFrontierMergesPerSecond;
  Estimate estimate;
  estimate.seconds = one_thread * ((1 - kFrontierSharedWork) + kFrontierSharedWork / cores);
  // Per state of every layer its moves and two least costs; two layers of
  // payloads (counts, links, list starts); two layers of lists with room to
  // grow, the merges' working space, and per thread parts and merges of its
  // own (as measured: about 7 times a layer's entries on one thread, 16 on 15).
  estimate.bytes = 24 * total_states + 2 * 2 * 56 * largest + 16 * largest_entries * (6 + 0.7 * used);
  estimate.sure = exact && (!lists || one_thread < 0.1);
  return estimate;
}

std::optional<WideCount> frontier_route_count(const PreparedNetwork& network, const FrontierOptions& options) {
  std::optional<FrontierOutcome> outcome = run_frontier(network.frontier_plan(), false, 0, options);
  if (!outcome) return std::nullopt;
  return outcome->count;
}

}  // namespace priced_routes
