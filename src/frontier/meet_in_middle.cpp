#include "frontier/meet_in_middle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "frontier/frontier_moves.h"
#include "kit/threads.h"
#include "model/cost_list.h"
#include "model/uint128.h"
#include "kit/hashing.h"

namespace priced_routes {

namespace {

constexpr Cost kNoCost = std::numeric_limits<Cost>::max() / 4;  // no prefix or completion; sums stay finite
constexpr std::uint64_t kCountCap = std::uint64_t{1} << 62;    // multiplicities saturate here
constexpr std::int32_t kDropped = -1;
constexpr std::int32_t kCompletes = -2;
// Layers of fewer payloads than this gather their runs on one thread, and
// of fewer candidate entries than kSerialSlices slices (slice_entries)
// merge them on one.
constexpr std::size_t kSerialPayloads = 4096;
constexpr std::size_t kSerialSlices = 2;
// Runs whose costs span fewer values than this, and than four times their
// entries, are merged by a count per value.
constexpr std::size_t kDenseValues = std::size_t{1} << 16;

// Passes doubling blindly until one counts this many routes.
constexpr std::uint64_t kPowerLawCount = 256;
// A pass past the budget is tried nearer while that is this much farther than the last that fit.
constexpr double kMeetLeastGrowth = 1.02;


std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) { return std::min(kCountCap, a + b); }

// The moves of one layer's states into the next, and the moves into each
// state from the layer before (a source state times two, plus 1 for taking).
struct Layer {
  std::vector<std::int32_t> skip;  // per state: the state after skipping the step's edge, or kDropped
  std::vector<std::int32_t> take;  // the same for taking it, or kCompletes
  std::vector<std::uint32_t> into_start;  // per state and one more: where its moves in start in `into`
  std::vector<std::uint32_t> into;
  std::vector<Cost> least_prefix;      // per payload (state times two, plus the bit)
  std::vector<Cost> least_completion;  // the same
  std::size_t states() const { return least_prefix.size() / 2; }
};

template <class Key>
struct KeyHash {
  std::size_t operator()(Key key) const { return static_cast<std::size_t>(hash_key(key)); }
};

// The states of every layer and their moves; false past the budget or the deadline.
template <class Key>
bool build_layers(const FrontierPlan& plan, SharedBudget& budget, const Deadline* deadline, std::vector<Layer>& layers) {
  FrontierMoves<Key> moves(plan.width);
  layers.assign(plan.steps.size() + 1, {});
  std::vector<Key> current{Key{0}};
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    if (passed(deadline)) return false;
    // The moves of this layer, and at most twice its states in the next with their index.
    const std::size_t bytes = current.size() * (8 + 2 * (sizeof(Key) + 64));
    if (!budget.grow(bytes)) return false;
    moves.begin_step(plan.steps[i]);
    std::vector<Key> next;
    std::unordered_map<Key, std::int32_t, KeyHash<Key>> index;
    index.reserve(2 * current.size());
    const auto place = [&](Key key) {
      const auto [it, added] = index.try_emplace(key, static_cast<std::int32_t>(next.size()));
      if (added) next.push_back(key);
      return it->second;
    };
    Layer& layer = layers[i];
    layer.skip.resize(current.size());
    layer.take.resize(current.size());
    for (std::size_t s = 0; s < current.size(); ++s) {
      const Key key = moves.entered(current[s]);
      Key to{};
      layer.skip[s] = moves.skip(key, to) ? place(to) : kDropped;
      switch (moves.take(key, to)) {
        case TakeVerdict::dropped: layer.take[s] = kDropped; break;
        case TakeVerdict::completes: layer.take[s] = kCompletes; break;
        case TakeVerdict::moves: layer.take[s] = place(to); break;
      }
    }
    budget.release(current.size() * 2 * (sizeof(Key) + 64));
    current.swap(next);
  }
  // Per state, the least costs and the moves in: 40 bytes and 4 a move.
  for (std::size_t i = 0; i + 1 < layers.size(); ++i) {
    const std::size_t next_states = i + 2 < layers.size() ? layers[i + 1].skip.size() : current.size();
    if (!budget.grow(next_states * 44 + layers[i].skip.size() * 8)) return false;
    Layer& to = layers[i + 1];
    to.into_start.assign(next_states + 1, 0);
    const Layer& from = layers[i];
    for (std::size_t s = 0; s < from.skip.size(); ++s) {
      if (from.skip[s] >= 0) ++to.into_start[static_cast<std::size_t>(from.skip[s]) + 1];
      if (from.take[s] >= 0) ++to.into_start[static_cast<std::size_t>(from.take[s]) + 1];
    }
    for (std::size_t s = 0; s < next_states; ++s) to.into_start[s + 1] += to.into_start[s];
    to.into.resize(to.into_start.back());
    std::vector<std::uint32_t> fill(to.into_start.begin(), to.into_start.end() - 1);
    for (std::size_t s = 0; s < from.skip.size(); ++s) {
      const auto source = static_cast<std::uint32_t>(2 * s);
      if (from.skip[s] >= 0) to.into[fill[static_cast<std::size_t>(from.skip[s])]++] = source;
      if (from.take[s] >= 0) to.into[fill[static_cast<std::size_t>(from.take[s])]++] = source + 1;
    }
    to.least_prefix.assign(2 * next_states, kNoCost);
    to.least_completion.assign(2 * next_states, kNoCost);
  }
  if (!budget.grow(88)) return false;
  layers[0].least_prefix.assign(2, kNoCost);
  layers[0].least_completion.assign(2, kNoCost);
  layers[0].least_prefix[0] = 0;
  return true;
}

// The least prefix (forwards) and least completion (backwards) of every payload.
void find_least_costs(const FrontierPlan& plan, std::vector<Layer>& layers) {
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Cost w = plan.steps[i].weight;
    Layer& from = layers[i];
    std::vector<Cost>& to = layers[i + 1].least_prefix;
    for (std::size_t s = 0; s < from.states(); ++s) {
      const Cost p0 = from.least_prefix[2 * s];
      const Cost p1 = from.least_prefix[2 * s + 1];
      if (const std::int32_t t = from.skip[s]; t >= 0) {
        Cost* into = &to[2 * static_cast<std::size_t>(t)];
        into[0] = std::min(into[0], p0);
        into[1] = std::min(into[1], p1);
      }
      if (const std::int32_t t = from.take[s]; t >= 0) {
        Cost* into = &to[2 * static_cast<std::size_t>(t)];
        into[0] = std::min(into[0], p0 + w);
        into[1] = std::min({into[1], p1 + w, p0 + w / 2});
      }
    }
  }
  for (std::size_t i = plan.steps.size(); i-- > 0;) {
    const Cost w = plan.steps[i].weight;
    Layer& from = layers[i];
    const std::vector<Cost>& after = layers[i + 1].least_completion;
    for (std::size_t s = 0; s < from.states(); ++s) {
      Cost c0 = kNoCost;
      Cost c1 = kNoCost;
      if (const std::int32_t t = from.skip[s]; t >= 0) {
        c0 = after[2 * static_cast<std::size_t>(t)];
        c1 = after[2 * static_cast<std::size_t>(t) + 1];
      }
      if (const std::int32_t t = from.take[s]; t == kCompletes) {
        c0 = std::min(c0, w / 2);
        c1 = std::min(c1, w);
      } else if (t >= 0) {
        c0 = std::min({c0, w + after[2 * static_cast<std::size_t>(t)], w / 2 + after[2 * static_cast<std::size_t>(t) + 1]});
        c1 = std::min(c1, w + after[2 * static_cast<std::size_t>(t) + 1]);
      }
      from.least_completion[2 * s] = std::min(c0, kNoCost);
      from.least_completion[2 * s + 1] = std::min(c1, kNoCost);
    }
  }
}

// Runs body(i) for every i below `count`, on `threads` threads taking the
// indices in turn when `share`, else on the calling thread.
template <class Body>
void parallel_for(std::size_t count, unsigned threads, bool share, const Body& body) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < count;) body(i);
  };
  if (!share || threads <= 1 || count <= 1) {
    work();
    return;
  }
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < std::min<std::size_t>(threads, count); ++t) pool.emplace_back(work);
  work();
}

// A sorted list of another layer, every cost raised by `shift`.
struct SourceRun {
  const CostCount* begin;
  const CostCount* end;
  Cost shift;
};

// One route of cost 0: raised by a completing edge's cost, a completion.
constexpr CostCount kOneRoute{0, 1};

// The part of `run` whose shifted costs lie in [low, high).
SourceRun slice(const SourceRun& run, Cost low, Cost high) {
  const auto below = [](const CostCount& entry, Cost cost) { return entry.cost < cost; };
  const CostCount* begin = std::lower_bound(run.begin, run.end, low - run.shift, below);
  return {begin, std::lower_bound(begin, run.end, high - run.shift, below), run.shift};
}

// Merges `runs` (sorted, shifted) into one list, equal costs combined:
// writes it at `out` when not null; returns its length.
std::size_t merge_runs(std::span<SourceRun> runs, CostCount* out) {
  // Costs of few values, many entries (small weights): a count per value.
  std::size_t total = 0;
  Cost low = kNoCost;
  Cost high = -kNoCost;
  for (const SourceRun& run : runs) {
    if (run.begin == run.end) continue;
    total += static_cast<std::size_t>(run.end - run.begin);
    low = std::min(low, run.begin->cost + run.shift);
    high = std::max(high, (run.end - 1)->cost + run.shift);
  }
  if (total == 0) return 0;
  if (runs.size() >= 2 && high - low < static_cast<Cost>(std::min(4 * total, kDenseValues))) {
    thread_local std::vector<std::uint64_t> counts;
    counts.assign(static_cast<std::size_t>(high - low + 1), 0);
    for (const SourceRun& run : runs) {
      for (const CostCount* entry = run.begin; entry != run.end; ++entry) {
        std::uint64_t& count = counts[static_cast<std::size_t>(entry->cost + run.shift - low)];
        count = add_saturated(count, entry->count);
      }
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] == 0) continue;
      if (out != nullptr) out[length] = {low + static_cast<Cost>(i), counts[i]};
      ++length;
    }
    return length;
  }
  std::size_t length = 0;
  Cost last = kNoCost;
  const auto put = [&](Cost cost, std::uint64_t count) {
    if (length != 0 && cost == last) {
      if (out != nullptr) out[length - 1].count = add_saturated(out[length - 1].count, count);
      return;
    }
    if (out != nullptr) out[length] = {cost, count};
    last = cost;
    ++length;
  };
  for (;;) {
    SourceRun* least = nullptr;
    for (SourceRun& run : runs) {
      if (run.begin != run.end && (least == nullptr || run.begin->cost + run.shift < least->begin->cost + least->shift)) {
        least = &run;
      }
    }
    if (least == nullptr) return length;
    put(least->begin->cost + least->shift, least->begin->count);
    ++least->begin;
  }
}

// Bytes asked of a budget, given back when it goes.
class Held {
 public:
  Held(SharedBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { budget_.release(bytes_); }

 private:
  SharedBudget& budget_;
  std::size_t bytes_;
};

// The lists of one layer: per payload a sorted list of (cost, multiplicity),
// all end to end.
class Lists {
 public:
  explicit Lists(SharedBudget& budget) : budget_(&budget) {}
  Lists(const Lists&) = delete;
  Lists& operator=(const Lists&) = delete;
  Lists(Lists&& other) noexcept { *this = std::move(other); }
  Lists& operator=(Lists&& other) noexcept {
    release();
    budget_ = other.budget_;
    starts_ = std::move(other.starts_);
    entries_ = std::move(other.entries_);
    held_ = other.held_;
    other.held_ = 0;
    return *this;
  }
  ~Lists() { release(); }

  std::span<const CostCount> of(std::size_t payload) const {
    return {entries_.data() + starts_[payload], starts_[payload + 1] - starts_[payload]};
  }
  std::size_t payloads() const { return starts_.size() - 1; }
  std::size_t entries() const { return entries_.size(); }

  // Makes the lists of `payloads` payloads: `gather(payload, runs)` appends
  // the runs that make one and returns the most cost kept (below zero:
  // none). False past the budget.
  template <class Gather>
  bool make(std::size_t payloads, unsigned threads, std::size_t slice_entries, const Gather& gather) {
    // A payload's costs in [low, high), from its runs; long lists are cut
    // into several tasks where the longest run's quantiles lie.
    struct Task {
      std::size_t payload;
      std::uint32_t run_begin;
      std::uint32_t run_end;
      Cost low;
      Cost high;
    };
    // The runs of each chunk of payloads, cut to the costs kept, and its tasks.
    struct Chunk {
      std::vector<SourceRun> runs;
      std::vector<Task> tasks;
      std::size_t candidates = 0;
      std::size_t first_task = 0;  // over all chunks
    };
    const std::size_t chunk_count =
        std::max<std::size_t>(1, std::min<std::size_t>(payloads / 1024, 16 * std::size_t{threads}));
    const std::size_t per = std::max<std::size_t>(1, (payloads + chunk_count - 1) / chunk_count);
    std::vector<Chunk> chunks((payloads + per - 1) / per);
    const std::size_t most_parts = 4 * std::size_t{threads};
    parallel_for(chunks.size(), threads, payloads >= kSerialPayloads, [&](std::size_t c) {
      Chunk& chunk = chunks[c];
      for (std::size_t q = c * per; q < std::min(payloads, (c + 1) * per); ++q) {
        const auto first = static_cast<std::uint32_t>(chunk.runs.size());
        const Cost bound = gather(q, chunk.runs);
        const SourceRun* longest = nullptr;
        std::size_t total = 0;
        for (std::size_t r = first; r < chunk.runs.size() && bound >= 0; ++r) {
          SourceRun& run = chunk.runs[r];
          run = slice(run, std::numeric_limits<Cost>::min() / 2, bound + 1);
          total += static_cast<std::size_t>(run.end - run.begin);
          if (longest == nullptr || run.end - run.begin > longest->end - longest->begin) longest = &run;
        }
        if (total == 0) {
          chunk.runs.resize(first);
          continue;
        }
        chunk.candidates += total;
        const auto last = static_cast<std::uint32_t>(chunk.runs.size());
        const std::size_t parts = std::min(most_parts, total / slice_entries + 1);
        const auto length = static_cast<std::size_t>(longest->end - longest->begin);
        Cost low = std::numeric_limits<Cost>::min() / 2;
        for (std::size_t p = 1; p < parts; ++p) {
          const Cost split = longest->begin[length * p / parts].cost + longest->shift;
          if (split <= low) continue;
          chunk.tasks.push_back({q, first, last, low, split});
          low = split;
        }
        chunk.tasks.push_back({q, first, last, low, bound + 1});
      }
    });
    std::size_t candidates = 0;
    std::size_t task_count = 0;
    std::size_t work_bytes = 0;  // the runs and tasks, held while the lists are made
    for (Chunk& chunk : chunks) {
      candidates += chunk.candidates;
      chunk.first_task = task_count;
      task_count += chunk.tasks.size();
      work_bytes += chunk.runs.capacity() * sizeof(SourceRun) + chunk.tasks.capacity() * sizeof(Task);
    }
    work_bytes += (task_count + 1) * sizeof(std::size_t);
    if (!budget_->grow(work_bytes)) return false;
    const Held work(*budget_, work_bytes);
    const bool share = candidates >= kSerialSlices * slice_entries;
    // Task t of all chunks, with its runs cut to its costs.
    const auto task_runs = [&](std::size_t t, std::vector<SourceRun>& runs) -> Task& {
      const auto after = std::upper_bound(chunks.begin(), chunks.end(), t,
                                          [](std::size_t i, const Chunk& chunk) { return i < chunk.first_task; });
      Chunk& chunk = *(after - 1);
      Task& task = chunk.tasks[t - chunk.first_task];
      runs.clear();
      for (std::uint32_t r = task.run_begin; r < task.run_end; ++r) {
        runs.push_back(slice(chunk.runs[r], task.low, task.high));
      }
      return task;
    };
    std::vector<std::size_t> outs(task_count + 1, 0);
    parallel_for(task_count, threads, share, [&](std::size_t t) {
      thread_local std::vector<SourceRun> runs;
      task_runs(t, runs);
      outs[t + 1] = merge_runs(runs, nullptr);
    });
    for (std::size_t t = 0; t < task_count; ++t) outs[t + 1] += outs[t];
    const std::size_t length = outs[task_count];
    const std::size_t bytes = (payloads + 1) * sizeof(std::size_t) + length * sizeof(CostCount);
    if (!budget_->grow(bytes)) return false;
    held_ = bytes;
    // A payload's list starts where its first task writes; an empty one where the next starts.
    constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();
    starts_.assign(payloads + 1, kUnset);
    starts_[payloads] = length;
    for (const Chunk& chunk : chunks) {
      for (std::size_t i = chunk.tasks.size(); i-- > 0;) starts_[chunk.tasks[i].payload] = outs[chunk.first_task + i];
    }
    for (std::size_t q = payloads; q-- > 0;) {
      if (starts_[q] == kUnset) starts_[q] = starts_[q + 1];
    }
    entries_.resize(length);
    parallel_for(task_count, threads, share, [&](std::size_t t) {
      thread_local std::vector<SourceRun> runs;
      task_runs(t, runs);
      merge_runs(runs, entries_.data() + outs[t]);
    });
    return true;
  }

 private:
  void release() {
    if (held_ != 0) budget_->release(held_);
    held_ = 0;
  }

  SharedBudget* budget_ = nullptr;
  std::vector<std::size_t> starts_{0};
  std::vector<CostCount> entries_;
  std::size_t held_ = 0;
};

// Appends the entries of `list` shifted by `shift` while they stay at or below `bound`.
void append_shifted(std::span<const CostCount> list, Cost shift, Cost bound, std::vector<CostCount>& into) {
  for (const CostCount& entry : list) {
    if (entry.cost + shift > bound) break;
    into.push_back({entry.cost + shift, entry.count});
  }
}

// The routes at or below t among the pairs of each middle payload and the
// routes completed before the middle, saturated at kCountCap.
class MiddleCount {
 public:
  // The sums below_ (a word per backward entry) and the tasks are asked of
  // `budget` first; ready() is false when it does not allow them.
  MiddleCount(const Lists& forward, const Lists& backward, std::vector<CostCount> completed, unsigned threads,
              std::size_t slice_entries, SharedBudget& budget)
      : completed_(std::move(completed)), threads_(threads), budget_(budget) {
    std::size_t sums = 0;
    std::size_t task_count = 0;
    for (std::size_t q = 0; q < forward.payloads(); ++q) {
      if (forward.of(q).empty() || backward.of(q).empty()) continue;
      sums += backward.of(q).size() + 1;
      task_count += (forward.of(q).size() + slice_entries - 1) / slice_entries;
    }
    const std::size_t bytes = sums * sizeof(std::uint64_t) + task_count * (sizeof(Task) + sizeof(std::uint64_t));
    if (!budget.grow(bytes)) return;
    held_ = bytes;
    ready_ = true;
    below_.reserve(sums);
    tasks_.reserve(task_count);
    std::size_t total = 0;
    for (std::size_t q = 0; q < forward.payloads(); ++q) {
      const std::span<const CostCount> a = forward.of(q);
      const std::span<const CostCount> b = backward.of(q);
      if (a.empty() || b.empty()) continue;
      // The multiplicities of b's first j entries, for every j.
      const std::size_t start = below_.size();
      below_.push_back(0);
      for (const CostCount& entry : b) below_.push_back(add_saturated(below_.back(), entry.count));
      for (std::size_t i = 0; i < a.size(); i += slice_entries) {
        tasks_.push_back({a.subspan(i, std::min(slice_entries, a.size() - i)), b, start});
      }
      total += a.size() + b.size();
    }
    share_ = total >= kSerialSlices * slice_entries;
  }
  MiddleCount(const MiddleCount&) = delete;
  MiddleCount& operator=(const MiddleCount&) = delete;
  ~MiddleCount() { budget_.release(held_); }

  bool ready() const { return ready_; }

  std::uint64_t at_most(Cost t) const {
    std::uint64_t total = 0;
    for (const CostCount& entry : completed_) {
      if (entry.cost <= t) total = add_saturated(total, entry.count);
    }
    std::vector<std::uint64_t> counts(tasks_.size());
    parallel_for(tasks_.size(), threads_, share_, [&](std::size_t i) { counts[i] = pairs(tasks_[i], t); });
    for (const std::uint64_t count : counts) total = add_saturated(total, count);
    return total;
  }

 private:
  struct Task {
    std::span<const CostCount> a;  // a run of a forward list
    std::span<const CostCount> b;  // its payload's backward list
    std::size_t below;             // where b's sums start in below_
  };

  // The pairs of a task at or below t, saturated.
  std::uint64_t pairs(const Task& task, Cost t) const {
    const auto above = [](Cost cost, const CostCount& entry) { return cost < entry.cost; };
    std::size_t j = static_cast<std::size_t>(
        std::upper_bound(task.b.begin(), task.b.end(), t - task.a[0].cost, above) - task.b.begin());
    std::uint64_t total = 0;
    for (const CostCount& entry : task.a) {
      while (j > 0 && entry.cost + task.b[j - 1].cost > t) --j;
      if (j == 0) break;
      const Uint128 pairs = static_cast<Uint128>(below_[task.below + j]) * entry.count;
      total = pairs >= kCountCap ? kCountCap : add_saturated(total, static_cast<std::uint64_t>(pairs));
    }
    return total;
  }

  std::vector<CostCount> completed_;
  unsigned threads_;
  SharedBudget& budget_;
  std::size_t held_ = 0;
  bool ready_ = false;
  bool share_ = false;
  std::vector<std::uint64_t> below_;
  std::vector<Task> tasks_;
};

struct Run {
  const FrontierPlan& plan;
  const std::vector<Layer>& layers;
  unsigned threads;
  std::size_t slice_entries;
  SharedBudget& budget;
  const Deadline* deadline;
  MeetInMiddleStats& stats;
};

// One pass at threshold `limit`: the lists of both sides at the layer where
// they meet, and the routes completed before it (at most `limit`). None
// past the budget or the deadline.
struct Meeting {
  Lists forward;
  Lists backward;
  std::vector<CostCount> completed;
  std::size_t layer;
};

std::optional<Meeting> meet(const Run& run, Cost limit) {
  const std::vector<Layer>& layers = run.layers;
  const std::size_t steps = run.plan.steps.size();
  Lists forward(run.budget);
  Lists backward(run.budget);
  std::size_t front = 0;
  std::size_t back = steps;
  std::vector<CostCount> completed;
  const Layer& first = layers[0];
  if (!forward.make(2, 1, run.slice_entries, [&](std::size_t q, std::vector<SourceRun>& runs) {
        if (q == 0) runs.push_back({&kOneRoute, &kOneRoute + 1, 0});
        return q == 0 && first.least_completion[0] <= limit ? limit : Cost{-1};
      })) {
    return std::nullopt;
  }
  if (!backward.make(2 * layers[steps].states(), 1, run.slice_entries, [](std::size_t, std::vector<SourceRun>&) { return Cost{-1}; })) {
    return std::nullopt;
  }
  const auto whole = [](std::span<const CostCount> list, Cost shift) {
    return SourceRun{list.data(), list.data() + list.size(), shift};
  };
  while (front < back) {
    if (passed(run.deadline)) return std::nullopt;
    Lists next(run.budget);
    if (forward.entries() <= backward.entries()) {
      const Layer& from = layers[front];
      const Layer& to = layers[front + 1];
      const Cost w = run.plan.steps[front].weight;
      for (std::size_t s = 0; s < from.states(); ++s) {
        if (from.take[s] != kCompletes) continue;
        append_shifted(forward.of(2 * s), w / 2, limit, completed);
        append_shifted(forward.of(2 * s + 1), w, limit, completed);
      }
      const bool made = next.make(2 * to.states(), run.threads, run.slice_entries, [&](std::size_t q, std::vector<SourceRun>& runs) {
        const Cost bound = limit - to.least_completion[q];
        if (bound < 0) return bound;
        const std::size_t s = q / 2;
        const std::size_t bit = q % 2;
        for (std::uint32_t m = to.into_start[s]; m < to.into_start[s + 1]; ++m) {
          const std::size_t source = to.into[m] / 2;
          const bool taken = to.into[m] % 2 == 1;
          runs.push_back(whole(forward.of(2 * source + bit), taken ? w : 0));
          if (taken && bit == 1) runs.push_back(whole(forward.of(2 * source), w / 2));
        }
        return bound;
      });
      if (!made) return std::nullopt;
      run.stats.entries += next.entries();
      forward = std::move(next);
      ++front;
    } else {
      const Layer& at = layers[back - 1];
      const Cost w = run.plan.steps[back - 1].weight;
      const bool made = next.make(2 * at.states(), run.threads, run.slice_entries, [&](std::size_t q, std::vector<SourceRun>& runs) {
        const Cost bound = limit - at.least_prefix[q];
        if (at.least_completion[q] > bound) return Cost{-1};
        const std::size_t s = q / 2;
        const std::size_t bit = q % 2;
        if (const std::int32_t t = at.skip[s]; t >= 0) runs.push_back(whole(backward.of(2 * static_cast<std::size_t>(t) + bit), 0));
        if (const std::int32_t t = at.take[s]; t == kCompletes) {
          runs.push_back({&kOneRoute, &kOneRoute + 1, bit == 1 ? w : w / 2});
        } else if (t >= 0) {
          runs.push_back(whole(backward.of(2 * static_cast<std::size_t>(t) + bit), w));
          if (bit == 0) runs.push_back(whole(backward.of(2 * static_cast<std::size_t>(t) + 1), w / 2));
        }
        return bound;
      });
      if (!made) return std::nullopt;
      run.stats.entries += next.entries();
      backward = std::move(next);
      --back;
    }
  }
  return Meeting{std::move(forward), std::move(backward), std::move(completed), front};
}

template <class Key>
std::optional<RankedCost> rank_with_key(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                                        MemoryBudget& memory, const MeetInMiddleOptions& options,
                                        MeetInMiddleStats& stats) {
  const FrontierPlan& plan = network.frontier_plan();
  SharedBudget budget(memory);
  std::vector<Layer> layers;
  if (!build_layers<Key>(plan, budget, options.deadline, layers)) return std::nullopt;
  find_least_costs(plan, layers);
  for (const Layer& layer : layers) stats.states += layer.states();
  const Cost cheapest = layers[0].least_completion[0];
  if (cheapest >= kNoCost) return RankedCost{};
  Cost heaviest = 0;  // no route costs more than all the weights
  for (const FrontierStep& step : plan.steps) heaviest += step.weight;
  const Run run{plan, layers, threads, std::max<std::size_t>(options.slice_entries, 1), budget, options.deadline, stats};
  Cost below = cheapest - 1;  // fewer than k routes cost at most this
  Cost distance = 0;
  for (;;) {
    const Cost limit = std::min(heaviest, cheapest + distance);
    ++stats.passes;
    const std::optional<Meeting> meeting = meet(run, limit);
    if (!meeting) {
      // Past the budget: a nearer threshold holds fewer, while it is nearer by enough.
      const Cost reached_distance = below - cheapest;
      const Cost nearer = static_cast<Cost>(std::sqrt(static_cast<double>(std::max<Cost>(reached_distance, 1)) *
                                                      static_cast<double>(limit - cheapest)));
      if (passed(options.deadline) || reached_distance < 1 ||
          static_cast<double>(nearer) < kMeetLeastGrowth * static_cast<double>(reached_distance)) {
        return std::nullopt;
      }
      distance = nearer;
      continue;
    }
    stats.middle_layer = static_cast<int>(meeting->layer);
    stats.middle_entries = meeting->forward.entries() + meeting->backward.entries();
    const MiddleCount count(meeting->forward, meeting->backward, meeting->completed, threads, run.slice_entries, budget);
    if (!count.ready()) return std::nullopt;
    const std::uint64_t reached = count.at_most(limit);
    const auto wanted = static_cast<std::uint64_t>(k);
    if (reached >= wanted) {
      Cost high = limit;
      while (high - below > 1) {
        if (passed(options.deadline)) return std::nullopt;
        const Cost middle = below + (high - below) / 2;
        (count.at_most(middle) >= wanted ? high : below) = middle;
      }
      return RankedCost{high};
    }
    if (limit >= heaviest) return RankedCost{};
    below = limit;
    double factor = 2;
    if (reached >= kPowerLawCount && distance >= 2) {
      const std::uint64_t half = count.at_most(cheapest + distance / 2);
      if (half > 0 && half < reached) {
        const double exponent = std::log(static_cast<double>(reached) / static_cast<double>(half)) /
                                std::log(static_cast<double>(distance) / static_cast<double>(distance / 2));
        factor = std::clamp(std::pow(kMeetAim * static_cast<double>(k) / static_cast<double>(reached), 1 / exponent),
                            1.0, 2.0);
      }
    }
    distance = std::max(distance + 1, static_cast<Cost>(std::ceil(static_cast<double>(distance) * factor)));
  }
}

}  // namespace

std::optional<RankedCost> meet_in_middle_kth(const PreparedNetwork& network, std::int32_t k,
                                             const MeetInMiddleOptions& options) {
  MeetInMiddleStats stats;
  MemoryBudget memory(options.memory_budget);
  std::optional<RankedCost> ranked;
  const FrontierPlan& plan = network.frontier_plan();
  const unsigned threads = threads_to_use(options.threads);
  if (k < 1 || (options.known_count && static_cast<std::uint64_t>(k) > *options.known_count) || plan.steps.empty()) {
    ranked = RankedCost{};
  } else if (plan.width <= kMaxFrontierMovesWidth) {
    ranked = FrontierMoves<std::uint64_t>::fits(plan.width)
                 ? rank_with_key<std::uint64_t>(network, k, threads, memory, options, stats)
                 : rank_with_key<Uint128>(network, k, threads, memory, options, stats);
  }
  stats.peak_bytes = memory.peak();
  if (options.stats != nullptr) *options.stats = stats;
  return ranked;
}

Estimate meet_in_middle_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads,
                                 std::size_t memory_budget) {
  if (network.frontier_plan().width > kMaxFrontierMovesWidth) return kCannot;
  const std::int32_t rank = std::clamp(k, 1, kMeetSampleRank);
  MeetInMiddleStats stats;
  const Deadline deadline = Deadline::after(0.1);
  if (!meet_in_middle_kth(network, rank, {.threads = 1, .memory_budget = memory_budget, .deadline = &deadline, .stats = &stats})) {
    return kCannot;
  }
  const double ratio = static_cast<double>(std::max(k, 1)) / rank;
  const double scale = std::sqrt(ratio);
  const double entries = static_cast<double>(stats.entries) * std::pow(ratio, kMeetWorkGrowth);
  const double spread = 1 + kMeetThreadShare * (std::max(threads, 1u) - 1);
  const double bytes = static_cast<double>(stats.peak_bytes) +
                       static_cast<double>(stats.middle_entries) * (scale - 1) * 2 * sizeof(CostCount);
  return {entries / (kMeetEntriesPerSecond * spread), bytes, false};
}

}  // namespace priced_routes
