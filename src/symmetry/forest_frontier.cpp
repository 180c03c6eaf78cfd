#include "symmetry/forest_frontier.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

namespace priced_routes {

namespace {

// A partial forest on the frontier (see forest_frontier.h).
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

// One layer of the programme: its states, each with a tally of its partial
// forests by (pairs, inner nodes touched).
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

}  // namespace

bool tally_by_frontier(const ForestFrontierPlan& plan, int target, TallyShape whole, const NearCompleteOptions& options,
                       MemoryBudget& budget, std::size_t held, std::vector<std::uint64_t>& tally, SignedCount& lone) {
  const int inner = plan.inner;
  const TallyShape shape{inner};  // of this component alone
  const std::size_t cells = shape.cells();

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

  for (const ForestFrontierStep& entering : plan.steps) {
    const int u = entering.node;
    const std::size_t su = entering.slot;
    layer.change_states([](FrontierState& state) { state.slots.push_back(kUntouched); });
    inner_entered += route_end(u, target) ? 0 : 1;
    for (const ForestFrontierStep::Taken& taken : entering.taken) {
      const int w = taken.partner;
      const std::size_t sw = taken.partner_slot;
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
        // Whether the pair touches u or w as an inner node for the first time.
        const bool fresh_u = cu == kUntouched && !route_end(u, target);
        const bool fresh_w = cw == kUntouched && !route_end(w, target);
        const int more_touched = (fresh_u ? 1 : 0) + (fresh_w ? 1 : 0);
        if (merged == 3) {
          // A path from 1 to n: a route of exactly these pairs when they are
          // that path alone, with one inner node fewer than pairs.
          for (int e = 0; e <= inner; ++e) {
            const int v = e - more_touched;  // (e + 1) - 1 inner nodes after the pair
            if (v < 0 || v > inner) continue;
            WideCount routes(from[shape.index(e, v)]);
            routes *= at(e + 1);
            lone.add(e + 1, routes);
          }
          return true;
        }
        const auto end_slot = static_cast<std::uint8_t>(kEnd + lu);
        joined.slots[su] = fresh_u ? end_slot : kFull;
        joined.slots[sw] = fresh_w ? end_slot : kFull;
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
    }
    // Nodes whose pairs are all taken leave the frontier.
    for (const std::size_t s : entering.leaving) {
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

}  // namespace priced_routes
