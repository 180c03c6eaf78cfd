#include "subsets/subset_count.h"

#include <algorithm>
#include <bit>
#include <type_traits>
#include <vector>

#include "model/uint128.h"
#include "subsets/layer_pair.h"
#include "subsets/subset_limits.h"

namespace priced_routes {

namespace {

// Whether m! < 2^bits (bits at most 128). The count pass holds the routes of
// one state, at most (t-1)!, and adds up those of a layer, at most
// m!/(m-t)! <= m!, in 128 bits.
constexpr bool factorial_fits(int m, int bits) {
  const Uint128 limit = bits == 128 ? ~Uint128{0} : (Uint128{1} << bits) - 1;
  Uint128 product = 1;
  for (int i = 2; i <= m; ++i) {
    if (product > limit / static_cast<unsigned>(i)) return false;
    product *= static_cast<unsigned>(i);
  }
  return true;
}
static_assert(factorial_fits(34, 128) && !factorial_fits(35, 128));
static_assert(factorial_fits(kMaxSubsetInnerNodes, 128));
static_assert(factorial_fits(kSubsetNarrowCountLayers - 1, 64) && !factorial_fits(kSubsetNarrowCountLayers, 64));

// `value`, exactly.
WideCount wide(Uint128 value) {
  WideCount high(static_cast<std::uint64_t>(value >> 64));
  high *= std::uint64_t{1} << 32;
  high *= std::uint64_t{1} << 32;
  return high + WideCount(static_cast<std::uint64_t>(value));
}

// One thread's share of a sum over a layer, on a cache line of its own.
template <class Value>
struct alignas(64) ThreadShare {
  Value value;
};

// The plain way with the classes of `plan`: every node joined to u taken
// one by one, the class sums written but not read.
CountPlan plain_count_plan(const SubsetGraph& graph, const CountPlan& plan) {
  CountPlan plain = plan;
  for (int u = 0; u < graph.m; ++u) {
    plain.summed[at(u)] = 0;
    plain.plus[at(u)] = graph.neighbours[at(u)];
    plain.minus[at(u)] = 0;
  }
  return plain;
}

// The values of a count layer of t-sets: the routes of each state, at
// state_index(rank(T), t, position of u in T), then the routes of each set
// through each class, at count_sums(m, t) + rank(T) * classes + class.
constexpr std::size_t count_sums(int m, int t) { return layer_states(m, t); }
std::size_t count_layer_size(int m, int t, int classes) {
  return layer_states(m, t) + binomial(m, t) * at(classes);
}

// The routes of each state of the layer of t-sets into `next` from those of
// `read`, and the routes that complete from them added to `completed`;
// false when the runner stopped.
template <class In, class Out>
bool count_layer(const SubsetGraph& graph, const CountPlan& plan, int t, const In* read, Out* next,
                 LayerRunner& runner, Uint128& completed) {
  static_assert(std::is_unsigned_v<In> || std::is_same_v<In, Uint128>);
  const int m = graph.m;
  const auto classes = at(plan.classes);
  const In* read_sums = t > 1 ? read + count_sums(m, t - 1) : nullptr;
  Out* const next_sums = next + count_sums(m, t);
  std::vector<ThreadShare<Uint128>> shares(runner.most_threads(), {0});
  // A state costs two steps, one per class sum and one per node it adds one by one (of the
  // t - 1 others, a share as large as of all m - 1), where a step counted for sharing is a node of T.
  double state_steps = 0;
  for (int u = 0; u < m; ++u) {
    const int ones = std::popcount(plan.plus[at(u)]) + std::popcount(plan.minus[at(u)]);
    state_steps += 2 + std::popcount(plan.summed[at(u)]) + (m > 1 ? ones * (t - 1.0) / (m - 1) : 0);
  }
  const LayerShare share = runner.share(m, t, state_steps / (m * static_cast<double>(t)));
  const bool finished = runner.run(m, t, share, [&](unsigned thread, std::uint64_t, std::uint64_t first, std::uint64_t end) {
    Uint128 done = 0;
    std::array<int, kMaxLayerElements> position{};  // of each node of T in T
    for_each_subset(m, t, first, end, [&](const LayerSubset& set) {
      for (int i = 0; i < t; ++i) position[at(set.elements[at(i)])] = i;
      std::array<Out, kMostCountClasses> class_routes{};
      for (int j = 0; j < t; ++j) {
        const int u = set.elements[at(j)];
        Out routes = t == 1 && holds(graph.from_start, u) ? 1 : 0;  // by the edge 1-u
        if (t > 1) {
          const std::uint64_t smaller = set.without_rank[at(j)];
          const In* ways = read + state_index(smaller, t - 1, 0);  // the states of T \ {u}
          auto routes_of = [&](int v) { return ways[at(position[at(v)] - (v > u ? 1 : 0))]; };
          const In* sums = read_sums + smaller * classes;
          for (std::uint32_t summed = plan.summed[at(u)]; summed != 0; summed &= summed - 1) {
            routes += sums[std::countr_zero(summed)];
          }
          const SubsetMask rest = set.mask & ~(SubsetMask{1} << u);
          for (SubsetMask plus = rest & plan.plus[at(u)]; plus != 0; plus &= plus - 1) {
            routes += routes_of(std::countr_zero(plus));
          }
          for (SubsetMask minus = rest & plan.minus[at(u)]; minus != 0; minus &= minus - 1) {
            routes -= routes_of(std::countr_zero(minus));
          }
        }
        next[state_index(set.rank, t, j)] = routes;
        class_routes[at(plan.class_of[at(u)])] += routes;
        if (holds(graph.to_target, u)) done += routes;
      }
      std::copy_n(class_routes.begin(), classes, next_sums + set.rank * classes);
      return true;
    });
    shares[thread].value += done;
    return true;
  });
  for (const ThreadShare<Uint128>& part : shares) completed += part.value;
  return finished;
}

}  // namespace

CountPlan count_plan(const SubsetGraph& graph) {
  const int m = graph.m;
  CountPlan plan;
  std::array<SubsetMask, kMaxNode> members{};
  // Twins: the same neighbours (never joined), or the same neighbours and each other.
  for (int u = 0; u < m; ++u) {
    const SubsetMask self = SubsetMask{1} << u;
    int c = 0;
    while (c < plan.classes) {
      const int v = std::countr_zero(members[at(c)]);
      const SubsetMask other = SubsetMask{1} << v;
      if (graph.neighbours[at(u)] == graph.neighbours[at(v)] ||
          (graph.neighbours[at(u)] | self) == (graph.neighbours[at(v)] | other)) {
        break;
      }
      ++c;
    }
    if (c == plan.classes) ++plan.classes;
    if (plan.classes > kMostCountClasses) break;
    members[at(c)] |= self;
    plan.class_of[at(u)] = c;
  }
  if (plan.classes > kMostCountClasses) {
    plan.classes = 1;
    members = {};
    members[0] = m > 0 ? (SubsetMask{1} << m) - 1 : 0;
    plan.class_of = {};
  }
  for (int u = 0; u < m; ++u) {
    const SubsetMask others = ~(SubsetMask{1} << u);
    for (int c = 0; c < plan.classes; ++c) {
      const SubsetMask rest = members[at(c)] & others;
      const SubsetMask joined = rest & graph.neighbours[at(u)];
      if (2 * std::popcount(joined) >= std::popcount(rest) && joined != 0) {
        plan.summed[at(u)] |= 1u << c;
        plan.minus[at(u)] |= rest & ~joined;
      } else {
        plan.plus[at(u)] |= joined;
      }
    }
  }
  return plan;
}

double count_pass_bytes(int m, int classes) {
  return most_of_two_layers(m, [&](int t) {
    const double value = t > kSubsetNarrowCountLayers ? sizeof(Uint128) : sizeof(std::uint64_t);
    return value * static_cast<double>(count_layer_size(m, t, classes));
  });
}

std::optional<WideCount> count_priced_routes(const SubsetGraph& graph, int narrow_layers, MemoryBudget& budget,
                                             LayerRunner& runner, const PhaseProgress& progress) {
  const int m = graph.m;
  WideCount total(graph.direct ? 1 : 0);
  // The routes from 1 through exactly T, ending at u, at state_index(rank(T), t, position of u in T):
  // in 64 bits up to narrow_layers, in 128 after.
  LayerPair<std::uint64_t> narrow;
  LayerPair<Uint128> wide_layers;
  auto held = [&] { return narrow.bytes() + wide_layers.bytes(); };
  const CountPlan plan = count_plan(graph);
  const CountPlan plain = plain_count_plan(graph, plan);
  for (int t = 1; t <= m; ++t) {
    Uint128 completed = 0;
    bool finished = false;
    if (t <= narrow_layers) {
      finished = narrow.advance(count_layer_size(m, t, plan.classes), budget, held) &&
                 count_layer(graph, plan, t, narrow.read.get(), narrow.next.get(), runner, completed);
    } else if (t == narrow_layers + 1) {
      finished = narrow.advance(0, budget, held) && wide_layers.advance(count_layer_size(m, t, plan.classes), budget, held) &&
                 count_layer(graph, plain, t, narrow.read.get(), wide_layers.next.get(), runner, completed);
    } else {
      narrow.clear();
      finished = wide_layers.advance(count_layer_size(m, t, plan.classes), budget, held) &&
                 count_layer(graph, plan, t, wide_layers.read.get(), wide_layers.next.get(), runner, completed);
    }
    if (!finished) return std::nullopt;
    WideCount priced = wide(completed);
    priced *= static_cast<std::uint64_t>(t + 1);
    total += priced;
    progress.advance(share_after_layer(m, t));
  }
  return total;
}

}  // namespace priced_routes
