/*
 * Merges shifted cost lists in one call, first scanning their ends to find how many contribute and
 * which costs the result can span. That scan picks the path: a plain copy for one contributing
 * list, a histogram for a narrow span, or a comparison of list heads for a wide one. The histogram
 * outlives the call and has to be left all zero, since the next call adds into it without clearing
 * it.
 */
#include "cost_merge.h"

#include <algorithm>
#include <limits>

namespace priced_routes {

std::size_t CostMerger::merge(std::span<const ShiftedList> inputs, std::uint64_t cap, Cost limit, CostCount* out) {
  std::size_t entries = 0;
  const ShiftedList* filled = nullptr;  // an input that holds any entry up to the limit
  std::size_t filled_inputs = 0;
  Cost lowest = std::numeric_limits<Cost>::max();
  Cost highest = std::numeric_limits<Cost>::min();
  for (const ShiftedList& input : inputs) {
    if (input.list.empty() || input.list.front().cost + input.shift > limit) continue;
    entries += input.list.size();
    filled = &input;
    ++filled_inputs;
    lowest = std::min(lowest, input.list.front().cost + input.shift);
    highest = std::max(highest, input.list.back().cost + input.shift);
  }
  if (entries == 0 || cap == 0) return 0;
  // `lowest` is within the limit already, so the window below holds at least one slot.
  highest = std::min(highest, limit);

  CostCount* const first = out;
  if (filled_inputs == 1) {
    // Already sorted and within the cap: shift and copy up to the limit.
    for (const CostCount& entry : filled->list) {
      if (entry.cost + filled->shift > highest) break;
      *out++ = {entry.cost + filled->shift, entry.count};
    }
    return static_cast<std::size_t>(out - first);
  }

  std::uint64_t held = 0;
  const auto window = static_cast<std::uint64_t>(highest - lowest) + 1;
  // Ten entries allow a window of up to 104 slots.
  if (window <= 4 * static_cast<std::uint64_t>(entries) + 64) {
    if (dense_.size() < window) dense_.resize(window, 0);
    std::uint64_t* const dense = dense_.data();
    for (const ShiftedList& input : inputs) {
      const Cost offset = input.shift - lowest;
      // An input skipped above for starting past the limit has its first cost above `top`, so it
      // adds nothing here either.
      const Cost top = highest - input.shift;  // the costliest entry of this input that is kept
      for (const CostCount& entry : input.list) {
        if (entry.cost > top) break;
        dense[entry.cost + offset] += entry.count;
      }
    }
    for (std::size_t i = 0; i < window; ++i) {
      if (dense[i] == 0) continue;
      // With cap 5 and slots 3, 4, 1, the second is cut to 2 and the third is never read, so the
      // fill below must zero it.
      const std::uint64_t count = std::min(dense[i], cap - held);
      dense[i] = 0;
      *out++ = {lowest + static_cast<Cost>(i), count};
      held += count;
      if (held == cap) {
        std::fill(dense + i + 1, dense + window, 0);
        break;
      }
    }
    return static_cast<std::size_t>(out - first);
  }

  heads_.assign(inputs.size(), 0);
  while (held < cap) {
    bool any = false;
    Cost next = 0;  // the lowest cost at the inputs' heads
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      if (heads_[j] == inputs[j].list.size()) continue;
      const Cost cost = inputs[j].list[heads_[j]].cost + inputs[j].shift;
      if (!any || cost < next) next = cost;
      any = true;
    }
    if (!any || next > highest) break;
    std::uint64_t count = 0;
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      // Costs within a list are distinct, so advancing each matching head once collects the whole
      // multiplicity of `next`.
      if (heads_[j] < inputs[j].list.size() && inputs[j].list[heads_[j]].cost + inputs[j].shift == next) {
        count += inputs[j].list[heads_[j]++].count;
      }
    }
    count = std::min(count, cap - held);
    *out++ = {next, count};
    held += count;
  }
  return static_cast<std::size_t>(out - first);
}

}  // namespace priced_routes
