#include "near_complete.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "route_graph.h"

namespace priced_routes {

namespace {

using Pair = std::pair<int, int>;

// The cells of a tally by (pairs, inner nodes touched) of linear forests on
// 1, n and `inner` inner nodes: at most inner + 1 pairs and inner nodes.
// A forest that does not join 1 to n has as many paths clear of 1 and n
// as inner nodes touched less pairs (each path has one node more than
// pairs, and the paths at 1 and n make up for those two nodes), so the
// tally says all the closed form needs. Indices add as the tallies do, as
// long as no field passes its bound, which a linear forest's never does.
struct TallyShape {
  int inner = 0;

  std::size_t cells() const { return at(inner + 2) * at(inner + 1); }
  std::size_t index(int pairs, int touched) const { return at(pairs) * at(inner + 1) + at(touched); }
  int pairs_of(std::size_t i) const { return static_cast<int>(i / at(inner + 1)); }
  int touched_of(std::size_t i) const { return static_cast<int>(i % at(inner + 1)); }
  // What the count holds: the two convolved tallies, a marker per cell, a component's tally.
  std::size_t bytes() const { return cells() * (2 * sizeof(WideCount) + 1 + sizeof(std::uint64_t)); }
};

struct RouteGraphNodes {
  std::vector<int> inner;     // the inner nodes of the route blocks
  std::vector<Pair> missing;  // the pairs among them, 1 and n that are not joined
};

RouteGraphNodes nodes_of(const RouteGraph& graph) {
  RouteGraphNodes nodes;
  std::vector<int> all{1};
  for (int x = 2; x < graph.n; ++x) {
    if (graph.neighbours[at(x)] != 0) {
      nodes.inner.push_back(x);
      all.push_back(x);
    }
  }
  all.push_back(graph.n);
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      if (!graph.has_edge(all[i], all[j])) nodes.missing.emplace_back(all[i], all[j]);
    }
  }
  return nodes;
}

// The depth-first walk over the subsets of the missing pairs that are linear
// forests with nodes 1 and n at path ends, tallying each by (pairs, inner
// nodes touched).
class ForestWalk {
 public:
  ForestWalk(const std::vector<Pair>& pairs, int target, TallyShape shape, const Deadline* deadline,
             std::vector<std::uint64_t>& tally)
      : pairs_(pairs), target_(target), shape_(shape), deadline_(deadline), tally_(tally) {
    for (int x = 0; x < kTableSize; ++x) end_[at(x)] = x;
  }

  // Walks every subset of the chosen pairs with pairs from `first` on
  // added; false once the deadline has passed.
  bool walk(std::size_t first) {
    constexpr std::uint64_t kDeadlineStride = 4096;
    if (subsets_++ % kDeadlineStride == 0 && passed(deadline_)) return false;
    ++tally_[shape_.index(pairs_in_, touched_inner_)];
    for (std::size_t p = first; p < pairs_.size(); ++p) {
      const auto [x, y] = pairs_[p];
      if (full(x) || full(y)) continue;
      const int end_x = end_[at(x)];
      const int end_y = end_[at(y)];
      if (end_x == y) continue;  // x and y end one path: the pair would close a cycle
      if ((end_x == 1 && end_y == target_) || (end_x == target_ && end_y == 1)) {
        // S joins 1 to n: only a route of exactly S, when S is that one path.
        if (touched_inner_ + touched_ends_ + fresh(x) + fresh(y) - (pairs_in_ + 1) == 1) {
          ((pairs_in_ + 1) % 2 == 0 ? lone_path_plus_ : lone_path_minus_) += static_cast<std::uint64_t>(pairs_in_ + 1);
        }
        continue;  // and no larger S passes a route: 1 and n are used up
      }
      join(x, y, end_x, end_y);
      const bool finished = walk(p + 1);
      leave(x, y, end_x, end_y);
      if (!finished) return false;
    }
    return true;
  }

  std::uint64_t lone_path_plus() const { return lone_path_plus_; }
  std::uint64_t lone_path_minus() const { return lone_path_minus_; }

 private:
  bool is_end(int x) const { return x == 1 || x == target_; }
  // Whether x can take no further pair: two already, or one at node 1 or n.
  bool full(int x) const { return degree_[at(x)] == 2 || (is_end(x) && degree_[at(x)] == 1); }
  int fresh(int x) const { return degree_[at(x)] == 0 ? 1 : 0; }

  // Adds the pair x-y, which joins the paths ending at end_x and end_y (an
  // untouched node is a path of its own, its own end).
  void join(int x, int y, int end_x, int end_y) {
    touched_inner_ += (is_end(x) ? 0 : fresh(x)) + (is_end(y) ? 0 : fresh(y));
    touched_ends_ += (is_end(x) ? fresh(x) : 0) + (is_end(y) ? fresh(y) : 0);
    degree_[at(x)] += 1;
    degree_[at(y)] += 1;
    end_[at(end_x)] = end_y;
    end_[at(end_y)] = end_x;
    ++pairs_in_;
  }

  // Takes back the pair join(x, y, end_x, end_y) added: the far ends point
  // at x and y again (each was its own end, or the near end of a path).
  void leave(int x, int y, int end_x, int end_y) {
    end_[at(end_x)] = x;
    end_[at(end_y)] = y;
    degree_[at(x)] -= 1;
    degree_[at(y)] -= 1;
    touched_inner_ -= (is_end(x) ? 0 : fresh(x)) + (is_end(y) ? 0 : fresh(y));
    touched_ends_ -= (is_end(x) ? fresh(x) : 0) + (is_end(y) ? fresh(y) : 0);
    --pairs_in_;
  }

  const std::vector<Pair>& pairs_;
  int target_;
  TallyShape shape_;
  const Deadline* deadline_;
  std::vector<std::uint64_t>& tally_;
  std::array<int, kTableSize> degree_{};
  std::array<int, kTableSize> end_{};  // for a path end, the other end of its path; x itself for an untouched x
  int pairs_in_ = 0;
  int touched_inner_ = 0;
  int touched_ends_ = 0;  // of nodes 1 and n
  std::uint64_t subsets_ = 0;
  std::uint64_t lone_path_plus_ = 0;   // the priced routes of lone 1-n paths of an even number of pairs
  std::uint64_t lone_path_minus_ = 0;  // ... of an odd number
};

// The priced routes of the complete network that pass a linear forest of
// `pairs` pairs with `inner_paths` paths clear of nodes 1 and n, leaving
// `untouched` inner nodes: 2^c sum_j C(f, j) (c + j)! (pairs + c + j + 1).
WideCount forest_term(int pairs, int inner_paths, int untouched) {
  WideCount sum;
  WideCount falling(1);  // f! / (f - j)!
  for (int j = 0; j <= untouched; ++j) {
    if (j > 0) falling *= at(untouched - j + 1);
    WideCount term = falling;
    for (int i = 1; i <= inner_paths; ++i) term *= at(j + i);  // with falling: C(f, j) (c + j)!
    term *= at(pairs + inner_paths + j + 1);
    sum += term;
  }
  sum *= std::uint64_t{1} << inner_paths;
  return sum;
}

// The missing pairs split by the components they form: subsets of
// different components join no path to another, so each component's
// forests are walked alone and their tallies convolved.
std::vector<std::vector<Pair>> components_of(const std::vector<Pair>& missing) {
  std::array<int, kTableSize> parent{};
  for (int x = 0; x < kTableSize; ++x) parent[at(x)] = x;
  auto root = [&parent](int x) {
    while (parent[at(x)] != x) x = parent[at(x)] = parent[at(parent[at(x)])];
    return x;
  };
  for (const auto& [x, y] : missing) parent[at(root(x))] = root(y);
  std::array<int, kTableSize> slot{};
  slot.fill(-1);
  std::vector<std::vector<Pair>> components;
  for (const Pair& pair : missing) {
    int& place = slot[at(root(pair.first))];
    if (place < 0) {
      place = static_cast<int>(components.size());
      components.emplace_back();
    }
    components[at(place)].push_back(pair);
  }
  return components;
}

// A bound on the linear forests among `pairs` with nodes 1 and n at path
// ends (Shearer's lemma: each pair lies at two nodes, and a node keeps at
// most 1 + d + d(d - 1)/2 of the subsets of its d pairs, 1 + d at 1 or n),
// and at most 2^|pairs|.
double forest_bound(const std::vector<Pair>& pairs, int target) {
  std::array<int, kTableSize> degree{};
  for (const auto& [x, y] : pairs) {
    ++degree[at(x)];
    ++degree[at(y)];
  }
  double bound = 1;
  for (int x = 0; x < kTableSize; ++x) {
    const int d = degree[at(x)];
    bound *= std::sqrt(x == 1 || x == target ? 1 + d : 1 + d + d * (d - 1) / 2);
  }
  return std::min(bound, std::ldexp(1.0, static_cast<int>(pairs.size())));
}

// The subsets the walks take at most, a sum over the components.
double walk_bound(const std::vector<std::vector<Pair>>& components, int target) {
  double subsets = 0;
  for (const std::vector<Pair>& component : components) subsets += forest_bound(component, target);
  return subsets;
}

}  // namespace

int missing_pairs(const PreparedNetwork& network) {
  if (network.graph().n < 2) return 0;
  return static_cast<int>(nodes_of(network.graph()).missing.size());
}

double near_complete_subsets(const PreparedNetwork& network) {
  if (network.graph().n < 2) return 0;
  return walk_bound(components_of(nodes_of(network.graph()).missing), network.graph().n);
}

std::optional<WideCount> near_complete_count(const PreparedNetwork& network, const NearCompleteOptions& options) {
  const RouteGraph& graph = network.graph();
  if (graph.n < 2) return WideCount(0);
  const RouteGraphNodes nodes = nodes_of(graph);
  const std::vector<std::vector<Pair>> components = components_of(nodes.missing);
  const int inner = static_cast<int>(nodes.inner.size());
  if (walk_bound(components, graph.n) > options.max_subsets) return std::nullopt;
  const TallyShape shape{inner};
  MemoryBudget budget(options.memory_budget);
  if (!budget.allows(shape.bytes())) return std::nullopt;

  // forests[i]: the linear forests of the components so far with the tally of index i.
  std::vector<WideCount> forests(shape.cells());
  std::vector<WideCount> next(shape.cells());
  std::vector<std::size_t> filled{0};  // the indices of forests that are not zero
  std::vector<char> filling(shape.cells(), 0);
  forests[0] = WideCount(1);
  std::vector<std::uint64_t> local(shape.cells());
  // Each sum is at most the sum over the routes R of the complete network
  // of |R| 2^|R in F|, as a route passes every subset of its missing pairs:
  // under 2^48 * 3.4e61 < 2^256, so neither can overflow.
  WideCount plus;
  WideCount minus;
  for (const std::vector<Pair>& component : components) {
    std::fill(local.begin(), local.end(), 0);
    ForestWalk walk(component, graph.n, shape, options.deadline, local);
    if (!walk.walk(0)) return std::nullopt;
    plus += WideCount(walk.lone_path_plus());
    minus += WideCount(walk.lone_path_minus());
    std::vector<std::pair<std::size_t, std::uint64_t>> entries;
    for (std::size_t t = 0; t < local.size(); ++t) {
      if (local[t] != 0) entries.emplace_back(t, local[t]);
    }
    std::vector<std::size_t> next_filled;
    for (const std::size_t g : filled) {
      for (const auto& [t, subsets] : entries) {
        WideCount joined = forests[g];
        joined *= subsets;
        next[g + t] += joined;
        if (filling[g + t] == 0) {
          filling[g + t] = 1;
          next_filled.push_back(g + t);
        }
      }
      forests[g] = WideCount(0);
    }
    for (const std::size_t i : next_filled) filling[i] = 0;
    std::swap(forests, next);
    filled = std::move(next_filled);
  }
  for (const std::size_t i : filled) {
    const int pairs = shape.pairs_of(i);
    const int touched = shape.touched_of(i);
    (pairs % 2 == 0 ? plus : minus) += forest_term(pairs, touched - pairs, inner - touched) * forests[i];
  }
  return plus - minus;
}

Estimate near_complete_estimate(const PreparedNetwork& network, const NearCompleteOptions& options) {
  const double subsets = near_complete_subsets(network);
  const TallyShape shape{network.inner_nodes()};
  const double bytes = static_cast<double>(shape.bytes());
  if (subsets > options.max_subsets || bytes > static_cast<double>(options.memory_budget)) return kCannot;
  return {.seconds = subsets / kNearCompleteSubsetsPerSecond + static_cast<double>(shape.cells()) / kNearCompleteCellsPerSecond,
          .bytes = bytes};
}

}  // namespace priced_routes
