/*
 * Carries route counts, and the cost lists when they are kept, from one layer of payloads to the
 * next, one plan step at a time. Within a step control goes by source first: movers read current_
 * and leave links sorted by the part of their target. It then goes by target: fillers add up
 * counts and merge lists into next_. The second phase reads the links of all lanes, so it starts
 * only once the first has ended. Complete routes and the bound are settled while both layers are
 * still in place, and only then do the layers swap.
 */
#include "frontier/frontier_forward.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace priced_routes {

// The plan, layers, least costs, budget and progress are held by reference, so they must outlive
// the pass. A k below 1 gives cap_ 0 rather than a huge unsigned number; an unpriced run has one
// payload per state and keeps no lists whatever k is.
ForwardPass::ForwardPass(const FrontierPlan& plan, const FrontierLayers& layers, const std::vector<Cost>& least,
                         bool priced, std::int32_t k, MemoryBudget& budget, const LayerThreads& threads,
                         const Deadline* deadline, const PhaseProgress& progress)
    : plan_(plan),
      layers_(layers),
      least_(least),
      payloads_(priced ? 2 : 1),
      keep_lists_(priced && k >= 1),
      cap_(k >= 1 ? static_cast<std::uint64_t>(k) : 0),
      budget_(budget),
      threads_(threads),
      deadline_(deadline),
      progress_(progress) {
  // One layer more than there are steps, and a closing end: the last step still reads the least
  // costs of layer + 1.
  assert(layers.layer_begin.size() == plan.steps.size() + 2);
  assert(least.size() == layers.total_states() * payloads_);
}

bool ForwardPass::run() {
  if (!start_layer()) return false;
  for (std::size_t layer = 0; layer < plan_.steps.size(); ++layer) {
    if (!advance(layer) || passed(deadline_)) return false;
    progress_.advance(states_share(layers_, 0, layer + 1));
  }
  // costs() returns the front run alone, so at most one may be left; if no route was completed
  // there is none, and costs() gives an empty list.
  while (runs_.size() >= 2) {
    if (!merge_last_runs()) return false;
  }
  return true;
}


// A refusal does not stop the items already begun on other threads; it makes those not yet begun
// return at once, and the caller learns of it when the sharing ends.
bool ForwardPass::share(unsigned threads, std::size_t items, const std::function<bool(unsigned, std::size_t)>& work) {
  std::atomic<bool> refused{false};
  const auto guarded = [&](unsigned thread, std::size_t item) {
    if (!refused && !work(thread, item)) refused = true;
  };
  if (threads == 1) {
    for (std::size_t item = 0; item < items; ++item) guarded(0, item);
  } else {
    threads_.team->share(threads, items, guarded);
  }
  return !refused;
}

// ---- layers --------------------------------------------------------------

bool ForwardPass::start_layer() {
  if (!make_room(current_.counts, payloads_) || !make_room(current_.parts, 1)) return false;
  current_.parts.resize(1);
  PackedLists& lists = current_.parts[0];
  if (!lists.reserve(payloads_, 1, budget_, [this] { return bytes_held(); })) return false;
  current_.payloads = payloads_;
  current_.part_size = payloads_;
  current_.counts.assign(payloads_, WideCount{});
  // Only payload 0 holds the empty route. With two payloads, payload 1 starts with count 0 and an
  // empty list, still closed below so that it can be looked up by index.
  current_.counts[0] = 1;
  // The empty route: cost 0, half-price edge unused.
  const CostCount empty_route{0, 1};
  lists.append(std::span(&empty_route, keep_lists_ ? 1 : 0));
  for (std::size_t payload = 1; payload < payloads_; ++payload) lists.close(0);
  return true;
}

// Empties the stores but keeps their capacity for reuse. The loop covers each lane present, not
// just the first `threads`, because fill_part() and advance() read all of them: links or counts
// left from an earlier layer would be counted again.
bool ForwardPass::ready(unsigned threads, unsigned parts, std::size_t next_payloads) {
  const auto room = [this](auto& store, std::size_t more) { return make_room(store, more); };
  if (!grow_to(lanes_, threads, room)) return false;
  for (ForwardLane& lane : lanes_) {
    if (!grow_to(lane.links, parts, room)) return false;
    for (std::vector<ForwardLink>& part : lane.links) part.clear();
    lane.done.clear();
    lane.done_count = 0;
    lane.complete.clear();
    lane.histogram_zeroed = false;
  }
  if (!grow_to(next_.parts, parts, room) || !grow_to(sums_, parts, room) ||
      !grow_to(next_.counts, next_payloads, room)) {
    return false;
  }
  std::fill(sums_.begin(), sums_.end(), ForwardPartSums{});
  next_.payloads = next_payloads;
  // Rounded up, so the parts cover the layer: 9 payloads in 4 parts give (9 + 3) / 4 = 3, hence
  // parts of 3, 3, 3 and 0. At least 1, as payload numbers are divided by it.
  next_.part_size = std::max<std::size_t>(1, (next_payloads + parts - 1) / parts);
  return true;
}

template <std::uint32_t kPayloads>
bool ForwardPass::move_states(std::size_t layer, std::size_t first, std::size_t last, ForwardLane& lane,
                              const LaneRoom& room) {
  const std::span<const Cost> least = least_of(layer);
  const std::span<const Cost> later = least_of(layer + 1);
  const Successors* successors = layers_.successors.data() + layers_.layer_begin[layer];
  const std::size_t part_size = next_.part_size;
  // The callbacks below cannot break out of the loops, so a refused growth is noted here and ends
  // the loop over states.
  bool granted = true;
  for (std::size_t state = first; state < last && granted; ++state) {
    for (std::uint32_t h = 0; h < kPayloads; ++h) {
      const std::size_t from = state * kPayloads + h;
      if (least[from] == kNever) continue;
      const auto from_move = [&](Move move) { return static_cast<std::uint32_t>(from * kLinkMoves + move); };
      // A live payload's list can be empty when the bound has cut all its costs. Its links are
      // still handed on, since its count must reach the target; the flag only keeps them out of
      // the merges.
      const std::uint32_t listed = keep_lists_ && !current_.list(from).empty() ? kListed : 0;
      for_each_move<kPayloads>(
          successors[state], h,
          [&](std::uint32_t to, Move move) {
            if (later[to] == kNever) return;
            std::vector<ForwardLink>& part = lane.links[to / part_size];
            if (!room(part, 1)) {
              granted = false;
              return;
            }
            part.push_back({to | listed, from_move(move)});
          },
          [&](Move move) {
            // Added to the lane's own total, as other threads may be completing routes too;
            // advance() sums the lanes. The move itself is needed only for merging lists.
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


bool ForwardPass::fill_part(std::size_t layer, std::size_t part, ForwardLane& lane, const LaneRoom& room,
                            const PartAsk& ask) {
  // Both ends are clamped because the last parts can be short or empty when the part size was
  // rounded up.
  const std::size_t first = std::min(next_.payloads, part * next_.part_size);
  const std::size_t last = std::min(next_.payloads, first + next_.part_size);
  std::fill(next_.counts.begin() + static_cast<std::ptrdiff_t>(first),
            next_.counts.begin() + static_cast<std::ptrdiff_t>(last), WideCount{});
  // The counts, and the links that bring a list counted by target.
  const std::size_t targets = last - first;
  // Room is asked for by growth over the present size, so a store already large enough asks for
  // none.
  if (keep_lists_ && !room(lane.ends, targets - std::min(targets, lane.ends.size()))) return false;
  lane.ends.assign(keep_lists_ ? targets : 0, 0);
  std::size_t links = 0;
  for (const ForwardLane& mover : lanes_) {
    for (const ForwardLink& link : mover.links[part]) {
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
  // A counting sort by target. Link counts 2, 0, 1 become the ends 2, 2, 3; placing each link then
  // steps its target's end back, leaving 0, 2, 2 as the beginnings.
  std::uint32_t begin = 0;
  for (std::uint32_t& end : lane.ends) {
    begin += end;
    end = begin;
  }
  if (links != 0) {
    for (const ForwardLane& mover : lanes_) {
      for (const ForwardLink& link : mover.links[part]) {
        if (link.to & kListed) lane.sorted[--lane.ends[(link.to & ~kListed) - first]] = link.from_move;
      }
    }
  }
  // Now ends[j] is where target j's links begin; they end where the next target's begin.

  const Weight weight = plan_.steps[layer].weight;
  const std::span<const Cost> later = least_of(layer + 1);
  PackedLists& lists = next_.parts[part];
  ForwardPartSums& sums = sums_[part];
  lists.clear();
  if (!ask(lists, targets, 0)) return false;
  // Each target still gets a closed list, so that looking a payload up by its index holds in parts
  // without costs.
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
    // The merge writes straight to lists.end(), so room for the sum of its inputs must exist
    // beforehand. With 100 entries held, room for 100 and 10 more coming in, it asks for 100 more
    // and notes room for 200.
    if (lists.entries() + entries > sums.list_room) {
      // Room for at least as many entries again, so that growth is asked for rarely.
      const std::size_t more = std::max(entries, lists.entries());
      if (!ask(lists, 0, more)) return false;
      sums.list_room = lists.entries() + more;
    }
    // A dead payload has no links in, so its list is empty whatever the limit.
    const Cost least = later[first + j];
    // With a bound of 100 and a least completion of 30, costs up to 70 are kept. kNever means no
    // bound yet and is passed on as it is, not reduced.
    const Cost limit = bound_ == kNever ? kNever : bound_ - least;
    const std::size_t written = lane.merger.merge(lane.inputs, cap_, limit, lists.end());
    lists.close(written);
    if (written == 0) continue;
    // The list is in rising order of cost, so its two ends give the extremes of cost plus least
    // completion.
    const std::span<const CostCount> list = lists[j];
    sums.lowest = std::min(sums.lowest, list.front().cost + least);
    sums.highest = std::max(sums.highest, list.back().cost + least);
    for (const CostCount& entry : list) sums.routes += entry.count;
  }
  return true;
}


// The inputs are views into current_'s lists, not copies, so current_ must stay unchanged until
// they are merged. The returned sum is the most entries the merge can write, before equal costs
// join and the cap and limit cut.
std::size_t ForwardPass::gather(std::vector<ShiftedList>& inputs, std::span<const std::uint32_t> from_moves,
                                Weight weight, const LaneRoom& room) const {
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

bool ForwardPass::advance(std::size_t layer) {
  const std::size_t states = layers_.layer_size(layer);
  const std::size_t next_payloads = layers_.layer_size(layer + 1) * payloads_;
  // The next layer's payloads are the sources of the next step's links,
  // packed as payload * kLinkMoves + move in 32 bits: they stay below
  // kMaxLinkPayloads = kNoLink / kLinkMoves. A part's links are counted in
  // 32 bits too: at most three per payload of the layer.
  if (next_payloads >= kMaxLinkPayloads || 3 * current_.payloads >= kNoLink) return false;
  // Merges of lists whose costs lie close (small weights) go the dense way
  // (cost_merge.h), at a fraction of the sparse way's time per entry.
  const bool dense = current_span_ <= CostMerger::kSlotsPerEntry * current_entries_;
  // The entries stand for merging time, so they are divided by 4 when the quicker dense way is
  // expected; such a layer needs more entries to earn the same threads.
  const unsigned threads = threads_.parts(states, current_entries_ / (dense ? 4 : 1));
  // Several parts per thread let a thread that drew light parts take more, as list lengths differ
  // between parts.
  const unsigned parts = threads == 1 ? 1 : threads * kPartsPerThread;
  if (!ready(threads, parts, next_payloads)) return false;

  // The budget shared while the layer is: the stores of the caller held as
  // they are, a grant for each lane and one for each part of the next layer.
  std::size_t grants_held = 0;
  // bytes_held() includes the lanes and the parts' lists, which their grants cover below; they are
  // taken out first so as not to be counted twice. Of 100 MB held with 60 in these stores, 40 are
  // asked for here and 60 through the grants.
  for (const ForwardLane& lane : lanes_) grants_held += lane.bytes();
  for (const PackedLists& lists : next_.parts) grants_held += lists.bytes();
  SharedBudget shared(budget_);
  if (!shared.grow(bytes_held() - grants_held)) return false;
  std::vector<Grant> lane_grants(lanes_.size(), Grant(shared));
  std::vector<Grant> part_grants(next_.parts.size(), Grant(shared));
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    if (!lane_grants[lane].cover(lanes_[lane].bytes())) return false;
  }
  for (std::size_t part = 0; part < next_.parts.size(); ++part) {
    if (!part_grants[part].cover(next_.parts[part].bytes())) return false;
  }

  const bool moved = share(threads, (states + kSharedRun - 1) / kSharedRun, [&](unsigned thread, std::size_t run) {
    const std::size_t first = run * kSharedRun;
    const std::size_t last = std::min(states, first + kSharedRun);
    const LaneRoom room = room_of(lane_grants, thread);
    return payloads_ == 2 ? move_states<2>(layer, first, last, lanes_[thread], room)
                          : move_states<1>(layer, first, last, lanes_[thread], room);
  });
  // While parts are filled the lanes' links are only read, by any thread; each filler writes to
  // the other stores of its own lane and to its own part.
  if (!moved || !share(threads, parts, [&](unsigned thread, std::size_t part) {
        return fill_part(layer, part, lanes_[thread], room_of(lane_grants, thread), PartAsk{&part_grants[part]});
      })) {
    return false;
  }
  for (const ForwardLane& lane : lanes_) count_ += lane.done_count;
  // Completed moves refer to lists in current_, while the bound is read from those in next_, so
  // both come before the swap.
  if (keep_lists_ &&
      (!merge_complete(layer, threads, lane_grants) || !tighten_bound(layer, threads, parts, lane_grants))) {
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
  // With no entries in any part, lowest is still kNever and highest 0, and the span is 0. The span
  // and the entries decide the next step's merging way and threads.
  current_span_ = lowest <= highest ? static_cast<std::uint64_t>(highest - lowest) : 0;
  entries_ += current_entries_;
  // The old layer's stores become the next target, so their capacity is reused; ready() and
  // fill_part() reset what they hold.
  std::swap(current_, next_);
  return true;
}

}  // namespace priced_routes
