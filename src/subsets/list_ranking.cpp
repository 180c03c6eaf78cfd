#include "subsets/list_ranking.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "kit/cost_merge.h"
#include "kit/packed_lists.h"
#include "model/cost_list.h"
#include "subsets/layer_lists.h"

namespace priced_routes {

namespace {

// The one route at node 1 before it leaves: no edges, cost 0.
constexpr std::array<CostCount, 1> kStartRoute = {{{0, 1}}};

// Completed routes are settled at the end of every layer, and within one once
// their entries reach twice the settled list's plus this.
constexpr std::size_t kUnsettledFloor = 4096;

// What each thread of the list pass builds with: its gathers, the lists of
// the state being built, and the routes it completed and has not settled.
struct ListWorker {
  explicit ListWorker(SharedBudget& shared) : grant(shared) {}

  // Everything it holds, its part of the layer written included.
  std::size_t bytes() const {
    return (part != nullptr ? part->bytes() : 0) + completed.bytes() + merger.bytes() +
           settling.capacity() * sizeof(CostCount) + (full_ways.capacity() + half_ways.capacity()) * sizeof(ShiftedList);
  }

  Grant grant;
  PackedLists* part = nullptr;  // its part of the layer written
  Cost bound = kUnbounded;      // the pass's bound when it last looked
  CostGather completed;         // the complete costs it has not settled
  CostList settling;            // those being settled, merged
  // The ways into the state being built, before its half-price edge (h = 0)
  // and after it (h = 1): lists of the layer read, which stays put while
  // they are merged straight into the part.
  std::vector<ShiftedList> full_ways;
  std::vector<ShiftedList> half_ways;
  CostMerger merger;
};

// The `rank`-th smallest priced cost by cost lists capped at `rank`, or none
// when what the pass holds outgrows the budget or the runner stops. One list
// per (T, u, h), as in cheapest_priced_route.
class ListRanking {
 public:
  ListRanking(const SubsetGraph& graph, std::uint64_t rank, MemoryBudget& budget, std::size_t budget_limit,
              LayerRunner& runner, const PhaseProgress& progress)
      : graph_(graph),
        cap_(rank),
        budget_limit_(budget_limit),
        shared_(budget),
        runner_(runner),
        progress_(progress),
        rest_(cheapest_completions(graph)),
        grant_(shared_) {
    // A rank of the input, so that a merge's counts add up to less than 2^63
    // (cost_merge.h): the ways into a state are at most 3m lists.
    assert(rank >= 2 && rank <= std::numeric_limits<std::int32_t>::max());
    if (graph.direct) done_.push_back({*graph.direct / 2, 1});
    gather_.reset(kUnbounded);
    for (unsigned i = 0; i < runner.most_threads(); ++i) {
      workers_.push_back(std::make_unique<ListWorker>(shared_));
      workers_.back()->completed.reset(kUnbounded);
    }
  }

  std::optional<Cost> run() {
    const int m = graph_.m;
    for (int t = 1; t <= m; ++t) {
      const LayerShare share = begin_layer(t);
      if (share.blocks == 0) return std::nullopt;
      const bool finished =
          runner_.run(m, t, share, [&](unsigned thread, std::uint64_t block, std::uint64_t first, std::uint64_t end) {
            ListWorker& worker = *workers_[thread];
            next_.begin_block(block, thread);
            return for_each_state(m, t, first, end, [&](const LayerState& state) { return extend(worker, state, t); });
          });
      if (!finished || !end_layer()) return std::nullopt;
      // No partial route left that could complete below the bound: nor in
      // the layers after, which grow only from this one.
      const std::size_t written = written_entries();
      entries_ += written;
      const bool emptied = written == 0;
      progress_.advance(share_after_layer(m, emptied ? m : t));
      if (emptied) break;
    }
    return cost_at_rank(done_, static_cast<std::int64_t>(cap_));
  }

  // The list entries the layers have held so far.
  std::uint64_t entries() const { return entries_; }

 private:
  // What the pass holds besides the threads' own: the layer read, the
  // table of the one written, the settled list and its gather.
  std::size_t bytes_held() const {
    return read_.bytes() + next_.table_bytes() + done_.capacity() * sizeof(CostCount) + gather_.bytes();
  }

  // The entries of the layer written.
  std::size_t written_entries() const {
    std::size_t entries = 0;
    for (const std::unique_ptr<ListWorker>& worker : workers_) {
      if (worker->part != nullptr) entries += worker->part->entries();
    }
    return entries;
  }

  // The layer written becomes the one read, and the next one is begun: its
  // share, or no blocks when the budget refuses it. A step of this pass
  // gathers three lists, each as long as those of the layer read are on
  // average, where a counting step adds one number.
  LayerShare begin_layer(int t) {
    const int m = graph_.m;
    LayerLists done = std::exchange(read_, std::exchange(next_, LayerLists()));
    const std::size_t read_entries = written_entries();
    for (const std::unique_ptr<ListWorker>& worker : workers_) worker->part = nullptr;
    const double lists = 2 * static_cast<double>(t > 1 ? layer_states(m, t - 1) : 1);
    const LayerShare share = runner_.share(m, t, 1 + 3 * static_cast<double>(read_entries) / lists);
    // What the workers held of the layer now read is the calling thread's now, and so is the
    // room of the layer read before it, until each part is a worker's again.
    for (const std::unique_ptr<ListWorker>& worker : workers_) {
      if (!worker->grant.cover(worker->bytes())) return {};
    }
    // The room is kept only while the pass holds less than half its budget with it, so that it
    // never makes the pass decline.
    if (2 * (shared_.held() + done.bytes()) > budget_limit_) done = LayerLists();
    if (!grant_.cover(bytes_held() + done.bytes() + LayerLists::bytes_of(share))) return {};
    next_ = LayerLists(share, std::move(done));
    if (!grant_.cover(bytes_held())) return {};
    for (unsigned i = 0; i < share.threads; ++i) {
      ListWorker& worker = *workers_[i];
      worker.part = &next_.part(i);
      if (worker.grant.cover(worker.bytes())) continue;
      next_.drop_room(i);  // the budget is tight: no room kept
      if (!worker.grant.cover(worker.bytes())) return {};
    }
    return share;
  }

  // Settles every thread's completed routes.
  bool end_layer() {
    for (const std::unique_ptr<ListWorker>& worker : workers_) {
      if (!settle(*worker)) return false;
    }
    return grant_.cover(bytes_held());
  }

  // The highest cost at (u, h) that can still complete below `bound`: once
  // cap_ routes cost at most it, one more at it changes no rank.
  Cost limit(Cost bound, int u, int h) const {
    if (bound == kUnbounded) return kUnbounded;
    return bound - 1 - rest_[at(u)][at(h)];
  }

  // The entries a merge of `entries` can write: no more, and no more than
  // cap_, as each holds a route at least.
  std::size_t room_for(std::size_t entries) const { return static_cast<std::size_t>(std::min<std::uint64_t>(entries, cap_)); }

  // Builds the lists of (T, u, 0) and (T, u, 1) of the layer of t-sets from
  // those of (T \ {u}, v, h), or from node 1. The lists are merged from the
  // layer read straight into the worker's part of the layer written, with
  // room for what the merges can write.
  bool extend(ListWorker& worker, const LayerState& state, int t) {
    const int u = state.node;
    worker.full_ways.clear();
    worker.half_ways.clear();
    std::size_t full_entries = 0;
    std::size_t half_entries = 0;
    if (t == 1 && holds(graph_.from_start, u)) {  // by the edge 1-u, from the route of cost 0 at node 1
      const Cost w = graph_.start_weight[at(u)];
      worker.full_ways.push_back({kStartRoute, w});
      worker.half_ways.push_back({kStartRoute, w / 2});
      full_entries = half_entries = 1;
    }
    const std::uint64_t smaller = state.set.without_rank[at(state.position)];
    state.for_each_way_in(graph_.neighbours[at(u)], [&](int v, std::size_t from) {
      const std::size_t position = from - state.smaller_base;
      const std::span<const CostCount> full = read_.list(smaller, t - 1, position, 0);
      const std::span<const CostCount> half = read_.list(smaller, t - 1, position, 1);
      const Cost w = graph_.weight[at(v)][at(u)];
      if (!full.empty()) {
        worker.full_ways.push_back({full, w});
        worker.half_ways.push_back({full, w / 2});
        full_entries += full.size();
        half_entries += full.size();
      }
      if (!half.empty()) {
        worker.half_ways.push_back({half, w});
        half_entries += half.size();
      }
    });
    // The ways and the merger's working space grow without asking, so what they hold is
    // checked here, once it is known; then the room for the lists is asked for.
    if (worker.bytes() > worker.grant.bytes() && !worker.grant.cover(worker.bytes())) return false;
    const bool room = worker.grant.grow(
        [&](MemoryBudget& budget) {
          return worker.part->reserve(2, room_for(full_entries) + room_for(half_entries), budget,
                                      [&] { return worker.bytes(); });
        },
        [&] { return worker.bytes(); });
    if (!room) return false;
    worker.bound = bound_.load(std::memory_order_relaxed);
    PackedLists& part = *worker.part;
    const std::size_t full_list = part.size();
    part.close(full_entries == 0 ? 0 : worker.merger.merge(worker.full_ways, cap_, limit(worker.bound, u, 0), part.end()));
    part.close(half_entries == 0 ? 0 : worker.merger.merge(worker.half_ways, cap_, limit(worker.bound, u, 1), part.end()));
    if (!holds(graph_.to_target, u) || part.entries() == 0) return true;
    // Routes completed by the edge u-n.
    const Cost w = graph_.target_weight[at(u)];
    const std::span<const CostCount> full = part[full_list];
    const std::span<const CostCount> half = part[full_list + 1];
    if (full.empty() && half.empty()) return true;
    worker.completed.add(half, w);
    worker.completed.add(full, w / 2);
    if (worker.completed.size() >= 2 * done_entries_.load(std::memory_order_relaxed) + kUnsettledFloor) {
      return settle(worker);
    }
    return true;
  }

  // Merges the worker's completed routes into done_, and tightens the bound
  // every thread prunes by; false when the budget refuses what it then holds.
  bool settle(ListWorker& worker) {
    if (worker.completed.size() == 0) return true;
    // The merges' counts add up to less than 2^63: each list holds at most cap_ routes, and there
    // are no more lists than entries.
    assert(cap_ < (std::uint64_t{1} << 63) / worker.completed.size());
    worker.completed.finish(cap_, worker.settling);
    const std::lock_guard lock(settle_mutex_);
    gather_.add(done_, 0);
    gather_.add(worker.settling, 0);
    gather_.finish(cap_, done_);
    done_entries_.store(done_.size(), std::memory_order_relaxed);
    if (total_count(done_) == cap_) bound_.store(done_.back().cost, std::memory_order_relaxed);
    worker.bound = bound_.load(std::memory_order_relaxed);
    worker.completed.reset(worker.bound);
    return grant_.cover(bytes_held());
  }

  const SubsetGraph& graph_;
  const std::uint64_t cap_;  // the rank sought: no list holds more routes
  const std::size_t budget_limit_;  // the bytes `budget` allows
  SharedBudget shared_;      // for everything the pass holds, each thread's grants and grant_
  LayerRunner& runner_;
  const PhaseProgress& progress_;
  const std::array<std::array<Cost, 2>, kMaxNode> rest_;
  std::mutex settle_mutex_;  // held while a thread settles: for grant_, done_ and gather_
  Grant grant_;              // what the pass holds besides the threads' own (bytes_held)
  std::atomic<Cost> bound_ = kUnbounded;  // the cap_-th smallest complete cost so far, once cap_ are settled
  CostList done_;                         // the smallest complete costs settled so far
  std::uint64_t entries_ = 0;
  std::atomic<std::size_t> done_entries_ = 0;  // done_.size(), for the threads to read while others settle
  CostGather gather_;                     // the completed costs of a thread, merged into done_ with done_
  LayerLists read_;          // the layer read, list payload_index(state, h) for each (T, u, h)
  LayerLists next_;          // the layer written, likewise
  std::vector<std::unique_ptr<ListWorker>> workers_;  // one per thread that may share a layer
};

}  // namespace

double list_pass_bytes(int m) {
  return most_of_two_layers(m, [&](int t) { return 2.0 * sizeof(std::size_t) * static_cast<double>(layer_states(m, t)); });
}

std::optional<Cost> rank_by_lists(const SubsetGraph& graph, std::uint64_t rank, MemoryBudget& budget,
                                  std::size_t budget_limit, LayerRunner& runner, const PhaseProgress& progress,
                                  std::uint64_t& entries) {
  ListRanking ranking(graph, rank, budget, budget_limit, runner, progress);
  const std::optional<Cost> cost = ranking.run();
  entries = ranking.entries();
  return cost;
}

}  // namespace priced_routes
