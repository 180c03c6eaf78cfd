#include "frontier/meet_layers.h"

#include <algorithm>
#include <unordered_map>

#include "frontier/frontier_moves.h"
#include "kit/hashing.h"
#include "model/uint128.h"

namespace priced_routes::meet {

namespace {

template <class Key>
struct KeyHash {
  std::size_t operator()(Key key) const { return static_cast<std::size_t>(hash_key(key)); }
};

// The states of every layer and their moves; false past the budget or the deadline.
template <class Key>
bool build_layers_with(const FrontierPlan& plan, SharedBudget& budget, const Deadline* deadline, std::vector<Layer>& layers) {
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

}  // namespace

bool build_layers(const FrontierPlan& plan, SharedBudget& budget, const Deadline* deadline, std::vector<Layer>& layers) {
  return FrontierMoves<std::uint64_t>::fits(plan.width) ? build_layers_with<std::uint64_t>(plan, budget, deadline, layers)
                                                        : build_layers_with<Uint128>(plan, budget, deadline, layers);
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
}  // namespace priced_routes::meet
