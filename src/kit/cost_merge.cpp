/*
 * Merges lists of costs with counts, each list in ascending cost and moved by its own shift, into
 * one ascending list in which equal costs share an entry with their counts added. A first pass
 * measures what the inputs hold up to a cost limit; a lone contributing input is then copied, a
 * narrow cost range is summed in an array indexed by cost, and a wide one is merged through one
 * cursor per input. Plain merges bound the total count, saturated ones bound each cost's count and
 * record in saturated_ whether any reached the bound. The gatherer collects shifted copies of
 * lists first and runs one plain merge over them at the end. Work buffers are kept between calls,
 * and the dense array must be all zero whenever a merge begins.
 */
#include "kit/cost_merge.h"

#include <algorithm>
#include <limits>

namespace priced_routes {

namespace {

// What the inputs hold up to a limit.
template <class Entry>
struct Reach {
  // An upper bound: an input that starts within the limit counts with its whole list, so entries
  // past the limit are included.
  std::size_t entries = 0;
  // Each contributing input overwrites this, so it identifies the sole source only when
  // filled_inputs is 1.
  const BasicShiftedList<Entry>* filled = nullptr;  // an input that holds any entry up to the limit
  std::size_t filled_inputs = 0;
  Cost lowest = std::numeric_limits<Cost>::max();
  Cost highest = std::numeric_limits<Cost>::min();  // at most the limit
};

// Looks only at the first and last entry of each list, which is why the lists must be sorted by
// cost.
template <class Entry>
[[gnu::always_inline]] inline Reach<Entry> reach(std::span<const BasicShiftedList<Entry>> inputs, Cost limit) {
  Reach<Entry> reach;
  for (const BasicShiftedList<Entry>& input : inputs) {
    if (input.list.empty() || input.list.front().cost + input.shift > limit) continue;
    reach.entries += input.list.size();
    reach.filled = &input;
    ++reach.filled_inputs;
    reach.lowest = std::min<Cost>(reach.lowest, input.list.front().cost + input.shift);
    reach.highest = std::max<Cost>(reach.highest, input.list.back().cost + input.shift);
  }
  // A list may run past the limit: with a last cost of 25 and a limit of 20, highest becomes 20,
  // even if no entry costs exactly that.
  reach.highest = std::min(reach.highest, limit);
  return reach;
}

}  // namespace

// Keeps the cheapest entries until their counts total cap, cutting the last one to fit. Here out
// is written without a null check, unlike in the saturated merges.
std::size_t CostMerger::merge(std::span<const ShiftedList> inputs, std::uint64_t cap, Cost limit, CostCount* out) {
  const Reach<CostCount> span = reach(inputs, limit);
  // With no entries, lowest and highest still hold their starting extremes, so the window below
  // must not be computed from them.
  if (span.entries == 0 || cap == 0) return 0;
  if (span.filled_inputs == 1) {
    CostCount* const first = out;
    std::uint64_t held = 0;
    for (const CostCount& entry : span.filled->list) {
      if (entry.cost + span.filled->shift > span.highest || held == cap) break;
      // With cap 5 and counts 3 and 4, the entries get 3 and 2, and the loop then stops.
      const std::uint64_t count = std::min<std::uint64_t>(entry.count, cap - held);
      *out++ = cost_count(entry.cost + span.filled->shift, count);
      held += count;
    }
    return static_cast<std::size_t>(out - first);
  }
  // Both ends are included: costs 10 to 14 need 5 slots. The dense way scans the whole window, so
  // it is chosen only while the window stays in proportion to the entries.
  const auto window = static_cast<std::uint64_t>(span.highest - span.lowest) + 1;
  if (window <= kSlotsPerEntry * span.entries + kFreeSlots) {
    return merge_dense<false, CostCount>(inputs, cap, span.lowest, span.highest, out);
  }
  return merge_sparse<false, CostCount>(inputs, cap, span.highest, out);
}

// The ceiling applies to each cost separately, so no cost up to the limit is dropped. With a null
// out, nothing is written and the return value is the number of entries a merge would give.
std::size_t CostMerger::merge_saturated(std::span<const ShiftedList> inputs, std::uint64_t ceiling, Cost limit,
                                        CostCount* out) {
  return saturated_merge(inputs, ceiling, limit, out);
}

std::size_t CostMerger::merge_saturated(std::span<const NarrowShiftedList> inputs, std::uint64_t ceiling, Cost limit,
                                        NarrowCostCount* out) {
  return saturated_merge(inputs, ceiling, limit, out);
}

template <class Entry>
std::size_t CostMerger::saturated_merge(std::span<const BasicShiftedList<Entry>> inputs, std::uint64_t ceiling,
                                        Cost limit, Entry* out) {
  // Cleared before the early return, so an empty merge doesn't leave the previous call's result
  // behind.
  saturated_ = false;
  const Reach<Entry> span = reach(inputs, limit);
  if (span.entries == 0) return 0;
  if (span.filled_inputs == 1) {
    std::size_t written = 0;
    bool saturated = false;
    for (const Entry& entry : span.filled->list) {
      if (entry.cost + span.filled->shift > span.highest) break;
      const std::uint64_t count = std::min<std::uint64_t>(entry.count, ceiling);
      // A count that equals the ceiling exactly is flagged too, not just one that was cut.
      saturated |= count == ceiling;
      if (out != nullptr) out[written] = entry_of<Entry>(entry.cost + span.filled->shift, count);
      ++written;
    }
    saturated_ = saturated;
    return written;
  }
  const auto window = static_cast<std::uint64_t>(span.highest - span.lowest) + 1;
  // The extra bound caps how far a saturated merge can grow the dense array, however many entries
  // there are.
  if (window <= std::min(kSlotsPerEntry * span.entries + kFreeSlots, kSaturatedSlots)) {
    return merge_dense<true, Entry>(inputs, ceiling, span.lowest, span.highest, out);
  }
  return merge_sparse<true, Entry>(inputs, ceiling, span.highest, out);
}

// For example, {5: 2, 7: 1} shifted by 3 and {4: 4} shifted by 4 give lowest 8, highest 10 and
// slots 6, 0, 1. A plain merge with bound 5 then writes only cost 8 with count 5.
template <bool kSaturated, class Entry>
std::size_t CostMerger::merge_dense(std::span<const BasicShiftedList<Entry>> inputs, std::uint64_t bound,
                                    Cost lowest, Cost highest, Entry* out) {
  const auto window = static_cast<std::size_t>(highest - lowest) + 1;
  if (dense_.size() < window) dense_.resize(window, 0);
  std::uint64_t* const dense = dense_.data();
  for (const BasicShiftedList<Entry>& input : inputs) {
    // Can be negative, but an entry that passes the check against top has a shifted cost of at
    // least lowest, so its index is never below 0.
    const Cost offset = input.shift - lowest;
    const Cost top = highest - input.shift;  // the costliest entry of this input that is kept
    for (const Entry& entry : input.list) {
      if (entry.cost > top) break;
      std::uint64_t& slot = dense[entry.cost + offset];
      if constexpr (kSaturated) {
        slot = std::min(bound, slot + entry.count);
      } else {
        slot += entry.count;
      }
    }
  }
  Entry* const first = out;
  std::size_t counted = 0;  // when kSaturated, the entries written or, with no `out`, counted
  std::uint64_t held = 0;
  bool saturated = false;
  for (std::size_t i = 0; i < window; ++i) {
    if (dense[i] == 0) continue;
    if constexpr (kSaturated) {
      saturated |= dense[i] == bound;
      if (out != nullptr) *out++ = entry_of<Entry>(lowest + static_cast<Cost>(i), dense[i]);
      // Zeroing each slot as it is read restores the all-zero array for the next merge.
      dense[i] = 0;
      ++counted;
    } else {
      const std::uint64_t count = std::min(dense[i], bound - held);
      dense[i] = 0;
      *out++ = cost_count(lowest + static_cast<Cost>(i), count);
      held += count;
      if (held == bound) {
        // The slots after the stopping point were never read, so they are cleared here; otherwise
        // their counts would leak into a later merge.
        std::fill(dense + i + 1, dense + window, 0);
        break;
      }
    }
  }
  if constexpr (kSaturated) saturated_ = saturated;
  return kSaturated ? counted : static_cast<std::size_t>(out - first);
}

template <bool kSaturated, class Entry>
std::size_t CostMerger::merge_sparse(std::span<const BasicShiftedList<Entry>> inputs, std::uint64_t bound,
                                     Cost limit, Entry* out) {
  // Moves a head to its input's next entry; false when there is none up to the limit.
  const auto advance = [&](Head& head) {
    const BasicShiftedList<Entry>& input = inputs[head.input];
    // The head's entry index has moved even when this returns false, so the caller must then drop
    // the head.
    if (++head.entry == input.list.size() || input.list[head.entry].cost + input.shift > limit) return false;
    head.cost = input.list[head.entry].cost + input.shift;
    return true;
  };
  // An entry's count added to a cost's.
  const auto add = [bound](std::uint64_t sum, std::uint64_t count) {
    return kSaturated ? std::min(bound, sum + count) : sum + count;
  };
  heads_.clear();
  for (std::size_t j = 0; j < inputs.size(); ++j) {
    const BasicShiftedList<Entry>& input = inputs[j];
    if (!input.list.empty() && input.list.front().cost + input.shift <= limit) {
      heads_.push_back({input.list.front().cost + input.shift, static_cast<std::uint32_t>(j), 0});
    }
  }
  // A few heads are scanned for the lowest; more are kept in a heap, lowest cost on top.
  const bool scan = heads_.size() <= kScannedHeads;
  const auto above = [](const Head& a, const Head& b) { return a.cost > b.cost; };
  if (!scan) std::make_heap(heads_.begin(), heads_.end(), above);
  Entry* const first = out;
  std::size_t counted = 0;  // when kSaturated, the entries written or, with no `out`, counted
  std::uint64_t held = 0;
  bool saturated = false;
  // A saturated merge runs until every head is used up; a plain one stops as soon as the total
  // reaches the bound.
  while (!heads_.empty() && (kSaturated || held < bound)) {
    Cost cost = heads_.front().cost;
    std::uint64_t count = 0;
    if (scan) {
      for (const Head& head : heads_) cost = std::min(cost, head.cost);
      for (std::size_t j = 0; j < heads_.size();) {
        Head& head = heads_[j];
        if (head.cost != cost) {
          ++j;
          continue;
        }
        count = add(count, inputs[head.input].list[head.entry].count);
        if (advance(head)) {
          // The advanced head is not looked at again in this round, so costs must be distinct
          // within a list for equal ones to end up in one entry.
          ++j;
        } else {
          // The last head fills the gap and j stays put, so that the moved head is also compared
          // with this cost.
          head = heads_.back();
          heads_.pop_back();
        }
      }
    } else {
      while (!heads_.empty() && heads_.front().cost == cost) {
        // Moves the cheapest head to the back, where it can be advanced in place and then pushed
        // again or dropped.
        std::pop_heap(heads_.begin(), heads_.end(), above);
        Head& head = heads_.back();
        count = add(count, inputs[head.input].list[head.entry].count);
        if (advance(head)) {
          std::push_heap(heads_.begin(), heads_.end(), above);
        } else {
          heads_.pop_back();
        }
      }
    }
    if constexpr (kSaturated) {
      saturated |= count == bound;
      if (out != nullptr) *out++ = entry_of<Entry>(cost, count);
      ++counted;
    } else {
      count = std::min(count, bound - held);
      *out++ = cost_count(cost, count);
      held += count;
    }
  }
  if constexpr (kSaturated) saturated_ = saturated;
  return kSaturated ? counted : static_cast<std::size_t>(out - first);
}

// Clearing keeps the capacity, so later rounds can reuse the memory.
void CostGather::reset(Cost ceiling) {
  ceiling_ = ceiling;
  taken_.clear();
  starts_.clear();
}

std::size_t CostGather::bytes() const {
  return (taken_.capacity() + merged_.capacity()) * sizeof(CostCount) + starts_.capacity() * sizeof(std::size_t) +
         lists_.capacity() * sizeof(ShiftedList) + merger_.bytes();
}

// Copies the entries with the shift already applied. The binary search for the cut-off relies on
// ascending costs, and a list with nothing up to the ceiling leaves no start behind.
void CostGather::add(std::span<const CostCount> list, Cost shift) {
  const auto end = std::partition_point(list.begin(), list.end(),
                                        [&](const CostCount& entry) { return entry.cost + shift <= ceiling_; });
  if (end == list.begin()) return;
  starts_.push_back(taken_.size());
  for (auto entry = list.begin(); entry != end; ++entry) taken_.push_back({entry->cost + shift, entry->count});
}

// Hands the result over by swapping, so the old buffer of out becomes the next round's work space.
// The gatherer is left empty with the same ceiling.
void CostGather::finish(std::uint64_t cap, CostList& out) {
  lists_.clear();
  // The spans are made only now because taken_ may move its storage while lists are still being
  // added. Each list ends where the next starts: starts 0 and 3 with 5 entries give lengths 3 and
  // 2.
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : taken_.size();
    lists_.push_back({std::span<const CostCount>(taken_).subspan(starts_[i], end - starts_[i]), 0});
  }
  // Merging never yields more entries than were taken, so this is room enough; the second resize
  // trims to what was written.
  merged_.resize(taken_.size());
  merged_.resize(merger_.merge(lists_, cap, ceiling_, merged_.data()));
  out.swap(merged_);
  reset(ceiling_);
}

}  // namespace priced_routes
