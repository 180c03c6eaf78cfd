#include "symmetry/near_complete.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/route_graph.h"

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

// Whether a component is walked (its bound on forests is at most the
// options' largest walk) rather than taken by the frontier programme.
bool walked(const std::vector<Pair>& component, int target, const NearCompleteOptions& options) {
  return forest_bound(component, target) <= options.largest_walk;
}

// Past this bound on a component's forests the frontier programme's 64-bit
// tallies could overflow.
constexpr double kMostFrontierForests = 0x1p63;

// What the frontier programme keeps of a partial forest on the nodes of
// its frontier: per node, untouched, full (two pairs, or one at node 1 or
// n) or a path end with the path's label; per label, whether the path holds
// node 1 (bit 0) or node n (bit 1). A label on two ends is a path between
// them, on one end a path whose other end has left the frontier.
struct FrontierState {
  std::vector<std::uint8_t> slots;
  std::vector<std::uint8_t> labels;
};

constexpr std::uint8_t kUntouched = 0;
constexpr std::uint8_t kFull = 1;
constexpr std::uint8_t kEnd = 2;  // kEnd + label

// Labels renumbered in order of first use, unused ones dropped, so that
// equal partial forests meet in one state.
void canonicalize(FrontierState& state) {
  std::array<int, 2 * kTableSize> renamed{};
  renamed.fill(-1);
  std::vector<std::uint8_t> labels;
  for (std::uint8_t& slot : state.slots) {
    if (slot < kEnd) continue;
    int& name = renamed[at(slot - kEnd)];
    if (name < 0) {
      name = static_cast<int>(labels.size());
      labels.push_back(state.labels[at(slot - kEnd)]);
    }
    slot = static_cast<std::uint8_t>(kEnd + name);
  }
  state.labels = std::move(labels);
}

// One layer of the frontier programme: its states, each with a tally of
// its partial forests by (pairs, inner nodes touched).
class FrontierLayer {
 public:
  FrontierLayer(std::size_t cells, std::size_t max_states) : cells_(cells), max_states_(max_states) {}

  // The tally of `state`, a new one of zeros if need be; null past the
  // layer's state limit or the budget (`others` bytes held besides).
  std::uint64_t* tally_of(const FrontierState& state, MemoryBudget& budget, std::size_t others) {
    const auto [place, added] = index_.try_emplace(key_of(state), states_.size());
    if (added) {
      if (states_.size() == max_states_ || !budget.allows(others + bytes() + cells_ * sizeof(std::uint64_t))) {
        return nullptr;
      }
      states_.push_back(state);
      tallies_.resize(tallies_.size() + cells_, 0);
    }
    return &tallies_[place->second * cells_];
  }

  // Changes every state by `change`, which must keep distinct states
  // distinct (a node entering the frontier), keeping their tallies.
  template <class Change>
  void change_states(const Change& change) {
    index_.clear();
    for (std::size_t i = 0; i < states_.size(); ++i) {
      change(states_[i]);
      index_.emplace(key_of(states_[i]), i);
    }
  }

  // Empties the layer, keeping its buffers for the next.
  void clear() {
    states_.clear();
    tallies_.clear();
    index_.clear();
  }

  std::size_t size() const { return states_.size(); }
  const FrontierState& state(std::size_t i) const { return states_[i]; }
  const std::uint64_t* tally(std::size_t i) const { return &tallies_[i * cells_]; }
  // What the layer holds, roughly: tallies and states with their keys.
  std::size_t bytes() const { return tallies_.capacity() * sizeof(std::uint64_t) + states_.size() * 160; }

 private:
  static std::string key_of(const FrontierState& state) {
    std::string key(state.slots.begin(), state.slots.end());
    key.push_back('\xff');
    key.append(state.labels.begin(), state.labels.end());
    return key;
  }

  std::size_t cells_;
  std::size_t max_states_;
  std::vector<FrontierState> states_;
  std::vector<std::uint64_t> tallies_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The order in which the programme takes a component's nodes: each next
// the node with most neighbours taken already (fewest not taken on a tie),
// from one of least degree, so that few nodes wait on the frontier.
std::vector<int> frontier_order(const std::vector<Pair>& pairs) {
  std::array<NodeSet, kTableSize> around{};
  NodeSet nodes = 0;
  for (const auto& [x, y] : pairs) {
    around[at(x)] |= node_bit(y);
    around[at(y)] |= node_bit(x);
    nodes |= node_bit(x) | node_bit(y);
  }
  std::vector<int> order;
  NodeSet taken = 0;
  while (taken != nodes) {
    int best = -1;
    int best_taken = -1;
    int best_left = kTableSize;
    for (NodeSet rest = nodes & ~taken; rest != 0; rest &= rest - 1) {
      const int x = std::countr_zero(rest);
      const int to_taken = std::popcount(around[at(x)] & taken);
      const int to_left = std::popcount(around[at(x)] & ~taken);
      if (to_taken > best_taken || (to_taken == best_taken && to_left < best_left)) {
        best = x;
        best_taken = to_taken;
        best_left = to_left;
      }
    }
    order.push_back(best);
    taken |= node_bit(best);
  }
  return order;
}

// The most nodes on the frontier at once when the programme takes a
// component's nodes in frontier_order.
int frontier_width(const std::vector<Pair>& pairs) {
  std::array<int, kTableSize> pairs_left{};
  for (const auto& [x, y] : pairs) {
    ++pairs_left[at(x)];
    ++pairs_left[at(y)];
  }
  NodeSet taken = 0;
  int on_frontier = 0;
  int width = 0;
  for (const int u : frontier_order(pairs)) {
    width = std::max(width, ++on_frontier);
    taken |= node_bit(u);
    for (const auto& [a, b] : pairs) {
      const int w = a == u ? b : (b == u ? a : -1);
      if (w < 0 || (taken & node_bit(w)) == 0) continue;
      for (const int x : {u, w}) on_frontier -= --pairs_left[at(x)] == 0 ? 1 : 0;
    }
  }
  return width;
}

// A guess at the frontier programme's largest layer: three states per node
// on the frontier, as most are untouched, full or one path's end.
double frontier_states_guess(const std::vector<Pair>& pairs) { return std::pow(3.0, frontier_width(pairs)); }

// The bytes the frontier programme would hold by that guess: the network's
// tally, and two layers of the component's tallies.
double frontier_bytes_guess(const std::vector<Pair>& pairs, int target, TallyShape whole) {
  int inner = 0;
  for (const int x : frontier_order(pairs)) inner += x == 1 || x == target ? 0 : 1;
  const double cells = static_cast<double>(TallyShape{inner}.cells());
  return static_cast<double>(whole.bytes()) + 2 * frontier_states_guess(pairs) * cells * sizeof(std::uint64_t);
}

// Whether the frontier programme is expected to keep within the options
// on a component, and its 64-bit tallies cannot overflow: the count
// declines up front past them rather than after a long run.
bool frontier_within(const std::vector<Pair>& pairs, int target, TallyShape whole, const NearCompleteOptions& options) {
  return forest_bound(pairs, target) <= kMostFrontierForests &&
         frontier_states_guess(pairs) <= static_cast<double>(options.max_frontier_states) &&
         frontier_bytes_guess(pairs, target, whole) <= static_cast<double>(options.memory_budget);
}

// The tally of one component's linear forests by the frontier programme,
// written into `tally` (of the shape of the whole network) with the lone
// 1-n paths into plus and minus; false past the options' state limit, the
// budget (with `held` bytes held besides) or the deadline.
bool tally_by_frontier(const std::vector<Pair>& pairs, int target, TallyShape whole, const NearCompleteOptions& options,
                       MemoryBudget& budget, std::size_t held, std::vector<std::uint64_t>& tally, WideCount& plus,
                       WideCount& minus) {
  auto is_end = [target](int x) { return x == 1 || x == target; };
  const std::vector<int> order = frontier_order(pairs);
  int inner = 0;
  for (const int x : order) inner += is_end(x) ? 0 : 1;
  const TallyShape shape{inner};  // of this component alone
  const std::size_t cells = shape.cells();
  std::array<int, kTableSize> position{};  // in the order, from 1
  for (std::size_t i = 0; i < order.size(); ++i) position[at(order[i])] = static_cast<int>(i) + 1;
  std::array<int, kTableSize> pairs_left{};  // pairs of each node not taken yet
  for (const auto& [x, y] : pairs) {
    ++pairs_left[at(x)];
    ++pairs_left[at(y)];
  }

  std::vector<int> frontier;  // the node of each slot
  FrontierLayer layer(cells, options.max_frontier_states);
  FrontierLayer spare(cells, options.max_frontier_states);  // the next layer, or the forests with a pair
  std::uint64_t* empty = layer.tally_of(FrontierState{}, budget, held);
  if (empty == nullptr) return false;
  empty[shape.index(0, 0)] = 1;
  int pairs_taken = 0;    // no tally cell of more pairs is filled yet
  int inner_entered = 0;  // nor of more inner nodes touched
  // Passes every state of `layer` through `step`, which adds it to `next`;
  // false when that declines.
  auto pass = [&](FrontierLayer& next, auto step) {
    for (std::size_t i = 0; i < layer.size(); ++i) {
      if (i % 1024 == 0 && passed(options.deadline)) return false;
      if (!step(layer.state(i), layer.tally(i), next)) return false;
    }
    return true;
  };
  // Adds `from` to the tally of `state` in `to_layer` (while `other` is
  // held too), shifted by the pairs and inner nodes touched.
  auto add = [&](const FrontierState& state, const std::uint64_t* from, FrontierLayer& to_layer,
                 const FrontierLayer& other, int more_pairs, int more_touched) {
    std::uint64_t* to = to_layer.tally_of(state, budget, held + other.bytes());
    if (to == nullptr) return false;
    // A forest of e pairs touches from e inner nodes (each path has a node
    // more than pairs, and 1 and n lie on paths of their own) to 2e (a
    // matching); no other cell is ever filled.
    const int most_pairs = std::min(pairs_taken, inner + 1 - more_pairs);
    const int most_touched = std::min(inner_entered, inner - more_touched);
    for (int e = 0; e <= most_pairs; ++e) {
      for (int v = e; v <= std::min(2 * e, most_touched); ++v) {
        to[shape.index(e + more_pairs, v + more_touched)] += from[shape.index(e, v)];
      }
    }
    return true;
  };

  for (const int u : order) {
    frontier.push_back(u);
    layer.change_states([](FrontierState& state) { state.slots.push_back(kUntouched); });
    inner_entered += is_end(u) ? 0 : 1;
    for (const auto& [a, b] : pairs) {
      if (a != u && b != u) continue;
      const int w = a == u ? b : a;
      if (position[at(w)] > position[at(u)]) continue;  // taken when w enters
      const auto su = at(static_cast<int>(frontier.size()) - 1);
      const auto sw = at(static_cast<int>(std::find(frontier.begin(), frontier.end(), w) - frontier.begin()));
      // Without the pair every state stays as it is; the forests with it
      // are gathered apart, then added.
      FrontierLayer& with_pair = spare;
      with_pair.clear();
      const bool stepped = pass(with_pair, [&](const FrontierState& state, const std::uint64_t* from,
                                               FrontierLayer& next) {
        const std::uint8_t cu = state.slots[su];
        const std::uint8_t cw = state.slots[sw];
        if (cu == kFull || cw == kFull || (cu >= kEnd && cu == cw)) return true;  // full, or a cycle
        FrontierState joined = state;
        // The label of a path end, or a new one for an untouched node (a path of its own).
        auto label_of = [&joined, target](std::uint8_t slot, int x) {
          if (slot >= kEnd) return slot - kEnd;
          joined.labels.push_back(static_cast<std::uint8_t>((x == 1 ? 1 : 0) | (x == target ? 2 : 0)));
          return static_cast<int>(joined.labels.size()) - 1;
        };
        const int lu = label_of(cu, u);
        const int lw = label_of(cw, w);
        const auto merged = static_cast<std::uint8_t>(joined.labels[at(lu)] | joined.labels[at(lw)]);
        const int more_touched = (cu == kUntouched && !is_end(u) ? 1 : 0) + (cw == kUntouched && !is_end(w) ? 1 : 0);
        if (merged == 3) {
          // A path from 1 to n: a route of exactly these pairs when they are
          // that path alone, with one inner node fewer than pairs.
          for (int e = 0; e <= inner; ++e) {
            const int v = e - more_touched;  // (e + 1) - 1 inner nodes after the pair
            if (v < 0 || v > inner) continue;
            WideCount routes(from[shape.index(e, v)]);
            routes *= at(e + 1);
            ((e + 1) % 2 == 0 ? plus : minus) += routes;
          }
          return true;
        }
        const auto end_slot = static_cast<std::uint8_t>(kEnd + lu);
        joined.slots[su] = cu == kUntouched && !is_end(u) ? end_slot : kFull;
        joined.slots[sw] = cw == kUntouched && !is_end(w) ? end_slot : kFull;
        for (std::uint8_t& slot : joined.slots) {
          if (slot == kEnd + lw) slot = end_slot;
        }
        joined.labels[at(lu)] = merged;
        canonicalize(joined);
        return add(joined, from, next, layer, 1, more_touched);
      });
      if (!stepped) return false;
      ++pairs_taken;
      for (std::size_t i = 0; i < with_pair.size(); ++i) {
        if (!add(with_pair.state(i), with_pair.tally(i), layer, with_pair, 0, 0)) return false;
      }
      --pairs_left[at(u)];
      --pairs_left[at(w)];
    }
    // Nodes whose pairs are all taken leave the frontier.
    for (std::size_t s = frontier.size(); s-- > 0;) {
      if (pairs_left[at(frontier[s])] != 0) continue;
      frontier.erase(frontier.begin() + static_cast<std::ptrdiff_t>(s));
      FrontierLayer& without_node = spare;
      without_node.clear();
      const bool left = pass(without_node, [&](const FrontierState& state, const std::uint64_t* from,
                                               FrontierLayer& next) {
        FrontierState without = state;
        without.slots.erase(without.slots.begin() + static_cast<std::ptrdiff_t>(s));
        canonicalize(without);
        return add(without, from, next, layer, 0, 0);
      });
      if (!left) return false;
      std::swap(layer, without_node);
    }
  }
  // Every node has left: one state, whose tally is the component's.
  for (std::size_t i = 0; i < cells; ++i) {
    const std::uint64_t forests = layer.tally(0)[i];
    if (forests != 0) tally[whole.index(shape.pairs_of(i), shape.touched_of(i))] += forests;
  }
  return true;
}

}  // namespace

int missing_pairs(const PreparedNetwork& network) {
  if (network.graph().n < 2) return 0;
  return static_cast<int>(nodes_of(network.graph()).missing.size());
}

double near_complete_subsets(const PreparedNetwork& network, const NearCompleteOptions& options) {
  if (network.graph().n < 2) return 0;
  double subsets = 0;
  for (const std::vector<Pair>& component : components_of(nodes_of(network.graph()).missing)) {
    if (walked(component, network.graph().n, options)) subsets += forest_bound(component, network.graph().n);
  }
  return subsets;
}

std::optional<WideCount> near_complete_count(const PreparedNetwork& network, const NearCompleteOptions& options) {
  const RouteGraph& graph = network.graph();
  if (graph.n < 2) return WideCount(0);
  const RouteGraphNodes nodes = nodes_of(graph);
  const std::vector<std::vector<Pair>> components = components_of(nodes.missing);
  const int inner = static_cast<int>(nodes.inner.size());
  const TallyShape shape{inner};
  for (const std::vector<Pair>& component : components) {
    if (!walked(component, graph.n, options) && !frontier_within(component, graph.n, shape, options)) {
      return std::nullopt;
    }
  }
  MemoryBudget budget(options.memory_budget);
  if (!budget.allows(shape.bytes())) return std::nullopt;

  // forests[i]: the linear forests of the components so far with the tally of index i.
  std::vector<WideCount> forests(shape.cells());
  std::vector<WideCount> next(shape.cells());
  std::vector<std::size_t> filled{0};  // the indices of forests that are not zero
  std::vector<char> filling(shape.cells(), 0);
  forests.at(0) = WideCount(1);  // the empty forest; at(), as GCC cannot see that a tally has cells
  std::vector<std::uint64_t> local(shape.cells());
  // Each sum is at most the sum over the routes R of the complete network
  // of |R| 2^|R in F|, as a route passes every subset of its missing pairs:
  // under 2^48 * 3.4e61 < 2^256, so neither can overflow.
  WideCount plus;
  WideCount minus;
  for (const std::vector<Pair>& component : components) {
    std::fill(local.begin(), local.end(), 0);
    if (walked(component, graph.n, options)) {
      ForestWalk walk(component, graph.n, shape, options.deadline, local);
      if (!walk.walk(0)) return std::nullopt;
      plus += WideCount(walk.lone_path_plus());
      minus += WideCount(walk.lone_path_minus());
    } else if (!tally_by_frontier(component, graph.n, shape, options, budget, shape.bytes(), local, plus, minus)) {
      return std::nullopt;
    }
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
  const RouteGraph& graph = network.graph();
  const TallyShape shape{network.inner_nodes()};
  Estimate estimate{.seconds = static_cast<double>(shape.cells()) / kNearCompleteCellsPerSecond,
                    .bytes = static_cast<double>(shape.bytes())};
  if (graph.n < 2) return estimate;
  for (const std::vector<Pair>& component : components_of(nodes_of(graph).missing)) {
    if (walked(component, graph.n, options)) {
      estimate.seconds += forest_bound(component, graph.n) / kNearCompleteSubsetsPerSecond;
      continue;
    }
    if (!frontier_within(component, graph.n, shape, options)) return kCannot;
    const double bytes = frontier_bytes_guess(component, graph.n, shape);
    // Each layer's tallies are passed once per pair and once per node leaving.
    const double passes = static_cast<double>(component.size()) + frontier_width(component);
    estimate.seconds += (bytes - static_cast<double>(shape.bytes())) / sizeof(std::uint64_t) / 2 * passes /
                        kNearCompleteFrontierCellsPerSecond;
    estimate.bytes = std::max(estimate.bytes, bytes);
    estimate.sure = false;
  }
  return estimate;
}

}  // namespace priced_routes
