/*
 * Merges the costs of completed routes from all lanes and lowers the cost bound. merge_complete
 * builds one list per lane, then passes each non-empty one to add_run, which stacks it in runs_
 * and lets merge_last_runs combine neighbours of similar size. tighten_bound reads sums_ and
 * next_, so both must be filled before it runs. The merges read bound_, so a lowered bound applies
 * to those that follow.
 */
#include "frontier/frontier_forward.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace priced_routes {

// ---- cost lists ----------------------------------------------------------

bool ForwardPass::merge_complete(std::size_t layer, unsigned threads, std::span<Grant> grants) {
  std::atomic<bool> refused{false};
  const auto merge_lane = [&](unsigned thread) {
    ForwardLane& lane = lanes_[thread];
    lane.complete.clear();
    if (lane.done.empty()) return;
    const LaneRoom room = room_of(grants, thread);
    const std::size_t entries = gather(lane.inputs, lane.done, plan_.steps[layer].weight, room);
    if (entries == kRefused || !room(lane.complete, entries)) {
      refused = true;
      return;
    }
    // The merge writes through a raw pointer, so the list is first sized for every gathered entry,
    // then cut to the count written.
    lane.complete.resize(entries);
    lane.complete.resize(lane.merger.merge(lane.inputs, cap_, bound_, lane.complete.data()));
  };
  // ForwardLane i's moves merged with lane i's working space, by whichever thread takes item i.
  if (threads == 1) {
    merge_lane(0);
  } else {
    threads_.team->share(threads, threads, [&](unsigned, std::size_t lane) { merge_lane(static_cast<unsigned>(lane)); });
  }
  // Checked before runs_ is touched, so a refused lane leaves the runs as they were.
  if (refused) return false;
  for (ForwardLane& lane : lanes_) {
    if (!lane.complete.empty() && !add_run(lane.complete)) return false;
  }
  return true;
}

bool ForwardPass::add_run(CostList& list) {
  if (!make_room(runs_, 1)) return false;
  runs_.push_back(std::move(list));
  list.clear();
  list.swap(spare_);  // the buffer of a run merged away, so that the lane's list keeps its pages
  // Each run stays more than twice as long as the next, which keeps the runs few. With lengths 10
  // and 4, adding 3 merges 4 with 3 (4 <= 6), and a result of 7 then merges with 10 (10 <= 14).
  while (runs_.size() >= 2 && runs_[runs_.size() - 2].size() <= 2 * runs_.back().size()) {
    if (!merge_last_runs()) return false;
  }
  return true;
}

bool ForwardPass::merge_last_runs() {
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
  // Must precede pop_back, which would free the buffer; the larger one is kept for add_run.
  if (runs_.back().capacity() > spare_.capacity()) spare_.swap(runs_.back());
  runs_.pop_back();
  runs_.back().swap(merged_);
  return true;
}

bool ForwardPass::tighten_bound(std::size_t layer, unsigned threads, unsigned parts, std::span<Grant> grants) {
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
  // Picks the shift that keeps the histogram within kBuckets: a spread of 200000 gives 200000 /
  // 65536 = 3, shift 2 and 50001 buckets.
  const int shift = std::bit_width(static_cast<std::uint64_t>(highest - lowest) / kBuckets);
  const std::size_t buckets = static_cast<std::size_t>((highest - lowest) >> shift) + 1;
  const std::span<const Cost> later = least_of(layer + 1);
  const bool summed = share(threads, parts, [&](unsigned thread, std::size_t part) {
    ForwardLane& lane = lanes_[thread];
    // Zeroed on a lane's first part only, since later parts add to the same counts. The flag must
    // be down when the layer starts.
    if (!lane.histogram_zeroed) {
      if (!room_of(grants, thread)(lane.histogram, buckets - std::min(buckets, lane.histogram.size()))) return false;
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
  // Each run covers its own range of buckets, so threads add into the shared total without locks.
  share(threads, runs, [&](unsigned, std::size_t run) {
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
      // The bucket's highest cost: with lowest 100, shift 2 and bucket 3, top is 115. Rounding up
      // keeps at least cap_ counted routes within it.
      const Cost top = lowest + (static_cast<Cost>(bucket + 1) << shift) - 1;
      bound_ = std::min({bound_, top, highest});
      return true;
    }
  }
  return true;
}

}  // namespace priced_routes
