#include "frontier/meet_lists.h"

#include <limits>

namespace priced_routes::meet {

namespace {

// The part of `run` whose shifted costs lie in [low, high).
template <class Entry>
SourceRun<Entry> slice(const SourceRun<Entry>& run, Cost low, Cost high) {
  const auto below = [](const Entry& entry, Cost cost) { return entry.cost < cost; };
  const auto begin = std::lower_bound(run.list.begin(), run.list.end(), low - run.shift, below);
  const auto end = std::lower_bound(begin, run.list.end(), high - run.shift, below);
  return {{begin, end}, run.shift};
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

}  // namespace

template <class Entry>
void SpareEntries<Entry>::take(MappedArray<Entry>& entries, std::size_t count) {
  // Whether `a` serves `count` better than `b`: one that holds them before
  // one that does not, then the least of those that do, the largest of those that do not.
  const auto better = [count](const MappedArray<Entry>& a, const MappedArray<Entry>& b) {
    const bool a_holds = a.capacity() >= count;
    if (a_holds != (b.capacity() >= count)) return a_holds;
    return a_holds ? a.capacity() < b.capacity() : a.capacity() > b.capacity();
  };
  MappedArray<Entry>* best = nullptr;
  for (MappedArray<Entry>& spare : spare_) {
    if (spare.capacity() != 0 && (best == nullptr || better(spare, *best))) best = &spare;
  }
  if (best != nullptr) entries.swap(*best);
}

template <class Entry>
void SpareEntries<Entry>::give_back(MappedArray<Entry>& entries) {
  if (entries.capacity() == 0) return;
  MappedArray<Entry>* smallest = &spare_[0];
  for (MappedArray<Entry>& spare : spare_) {
    if (spare.capacity() < smallest->capacity()) smallest = &spare;
  }
  if (smallest->capacity() < entries.capacity()) smallest->swap(entries);
  entries.release(budget_);
}

template <class Entry>
bool SpareEntries<Entry>::fit(MappedArray<Entry>& entries, std::size_t count) {
  if (count != 0) take(entries, count);  // an empty list would unmap a spare for nothing
  if (entries.resize_for_overwrite(count, budget_)) return true;
  drop();
  return entries.resize_for_overwrite(count, budget_);
}

template <class Entry>
void SpareEntries<Entry>::drop() {
  for (MappedArray<Entry>& spare : spare_) spare.release(budget_);
}

template <class Entry>
Lists<Entry>& Lists<Entry>::operator=(Lists&& other) noexcept {
  release();
  spares_ = other.spares_;
  starts_ = std::move(other.starts_);
  entries_.swap(other.entries_);
  held_ = other.held_;
  other.held_ = 0;
  saturated_ = other.saturated_;
  return *this;
}

template <class Entry>
void Lists<Entry>::release() {
  if (spares_ == nullptr) return;
  if (held_ != 0) spares_->budget().release(held_);
  held_ = 0;
  spares_->give_back(entries_);
}

template <class Entry>
bool Lists<Entry>::make(std::size_t payloads, ThreadTeam& team, unsigned threads, std::size_t slice_entries,
                 const Gather& gather) {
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
    std::vector<SourceRun<Entry>> runs;
    std::vector<Task> tasks;
    std::size_t candidates = 0;
    std::size_t first_task = 0;  // over all chunks
  };
  const std::size_t chunk_count =
      std::max<std::size_t>(1, std::min<std::size_t>(payloads / 1024, 16 * std::size_t{threads}));
  const std::size_t per = std::max<std::size_t>(1, (payloads + chunk_count - 1) / chunk_count);
  std::vector<Chunk> chunks((payloads + per - 1) / per);
  const std::size_t most_parts = 4 * std::size_t{threads};
  team.share(payloads >= kSerialPayloads ? threads : 1, chunks.size(), [&](unsigned, std::size_t c) {
    Chunk& chunk = chunks[c];
    for (std::size_t q = c * per; q < std::min(payloads, (c + 1) * per); ++q) {
      const auto first = static_cast<std::uint32_t>(chunk.runs.size());
      const Cost bound = gather(q, chunk.runs);
      const SourceRun<Entry>* longest = nullptr;
      std::size_t total = 0;
      for (std::size_t r = first; r < chunk.runs.size() && bound >= 0; ++r) {
        SourceRun<Entry>& run = chunk.runs[r];
        run = slice(run, std::numeric_limits<Cost>::min() / 2, bound + 1);
        total += run.list.size();
        if (longest == nullptr || run.list.size() > longest->list.size()) longest = &run;
      }
      if (total == 0) {
        chunk.runs.resize(first);
        continue;
      }
      chunk.candidates += total;
      const auto last = static_cast<std::uint32_t>(chunk.runs.size());
      const std::size_t parts = std::min(most_parts, total / slice_entries + 1);
      const std::size_t length = longest->list.size();
      Cost low = std::numeric_limits<Cost>::min() / 2;
      for (std::size_t p = 1; p < parts; ++p) {
        const Cost split = longest->list[length * p / parts].cost + longest->shift;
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
    work_bytes += chunk.runs.capacity() * sizeof(SourceRun<Entry>) + chunk.tasks.capacity() * sizeof(Task);
  }
  work_bytes += (task_count + 1) * sizeof(std::size_t);
  if (!spares_->grow(work_bytes)) return false;
  const Held work(spares_->budget(), work_bytes);
  const bool share = candidates >= kSerialSlices * slice_entries;
  // Task t of all chunks, with its runs cut to its costs.
  const auto task_runs = [&](std::size_t t, std::vector<SourceRun<Entry>>& runs) -> Task& {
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
  // Each thread's runs of the task it merges, its merger, and whether a count it merged saturated.
  struct Scratch {
    std::vector<SourceRun<Entry>> runs;
    CostMerger merger;
    bool saturated = false;
  };
  const unsigned merging = share ? threads : 1;
  std::vector<Scratch> scratch(merging);
  team.share(merging, task_count, [&](unsigned thread, std::size_t t) {
    Scratch& own = scratch[thread];
    const Task& task = task_runs(t, own.runs);
    outs[t + 1] = own.merger.merge_saturated(own.runs, kCountCapOf<Entry>, task.high - 1, nullptr);
    own.saturated |= own.merger.saturated();
  });
  saturated_ = std::any_of(scratch.begin(), scratch.end(), [](const Scratch& own) { return own.saturated; });
  for (std::size_t t = 0; t < task_count; ++t) outs[t + 1] += outs[t];
  const std::size_t length = outs[task_count];
  const std::size_t bytes = (payloads + 1) * sizeof(std::size_t);
  if (!spares_->grow(bytes)) return false;
  held_ = bytes;
  if (!spares_->fit(entries_, length)) return false;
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
  team.share(merging, task_count, [&](unsigned thread, std::size_t t) {
    Scratch& own = scratch[thread];
    const Task& task = task_runs(t, own.runs);
    own.merger.merge_saturated(own.runs, kCountCapOf<Entry>, task.high - 1, entries_.data() + outs[t]);
  });
  return true;
}

template class SpareEntries<CostCount>;
template class SpareEntries<NarrowCostCount>;
template class Lists<CostCount>;
template class Lists<NarrowCostCount>;

}  // namespace priced_routes::meet
