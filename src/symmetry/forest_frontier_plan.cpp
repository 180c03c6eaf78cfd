/*
 * Turns a component's pairs into the schedule that tally_by_frontier replays: which node enters,
 * which pairs it takes with nodes already on the frontier, and which slots then leave. A greedy
 * order is fixed first, and the frontier is then simulated along it without any states, so the
 * slot numbers hold only if the steps are replayed in sequence. The widest frontier seen drives
 * the estimates of states and bytes that decide whether the programme is worth starting.
 */
#include "symmetry/forest_frontier_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace priced_routes {

namespace {

// Past this bound on a component's forests the programme's 64-bit tallies
// could overflow.
constexpr double kMostFrontierForests = 0x1p63;

// Greedy: next comes the node with most partners already taken, then fewest still to come, then
// the lowest number. For pairs 2-3 and 3-4 the order is 2, 3, 4: node 2 ties with 4 at one partner
// to come, and 3 then has a taken partner.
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

}  // namespace

ForestFrontierPlan forest_frontier_plan(const std::vector<Pair>& pairs, int target) {
  ForestFrontierPlan plan;
  const std::vector<int> order = frontier_order(pairs);
  std::array<int, kTableSize> position{};  // in the order, from 1
  for (std::size_t i = 0; i < order.size(); ++i) position[at(order[i])] = static_cast<int>(i) + 1;
  std::array<int, kTableSize> pairs_left = pair_degrees(pairs);  // pairs of each node not taken yet
  std::vector<int> frontier;  // the node of each slot
  for (const int u : order) {
    plan.inner += route_end(u, target) ? 0 : 1;
    frontier.push_back(u);
    // Measured before anyone leaves, since the entering node needs its slot while its pairs are
    // taken.
    plan.width = std::max(plan.width, static_cast<int>(frontier.size()));
    ForestFrontierStep& step = plan.steps.emplace_back();
    step.node = u;
    step.slot = frontier.size() - 1;
    for (const auto& [a, b] : pairs) {
      if (a != u && b != u) continue;
      const int w = a == u ? b : a;
      if (position[at(w)] > position[at(u)]) continue;  // taken when w enters
      // The search finds w: this pair still counts in pairs_left for w, which keeps it on the
      // frontier.
      const auto slot = std::find(frontier.begin(), frontier.end(), w) - frontier.begin();
      step.taken.push_back({.partner = w, .partner_slot = static_cast<std::size_t>(slot)});
      --pairs_left[at(u)];
      --pairs_left[at(w)];
    }
    // Highest slot first, so an erasure never shifts a slot still to be recorded; the programme
    // erases in this same order.
    for (std::size_t s = frontier.size(); s-- > 0;) {
      if (pairs_left[at(frontier[s])] != 0) continue;
      frontier.erase(frontier.begin() + static_cast<std::ptrdiff_t>(s));
      step.leaving.push_back(s);
    }
  }
  return plan;
}

double frontier_states_guess(const ForestFrontierPlan& plan) { return std::pow(3.0, plan.width); }

double frontier_bytes_guess(const ForestFrontierPlan& plan, TallyShape whole) {
  const double cells = static_cast<double>(TallyShape{plan.inner}.cells());
  return static_cast<double>(whole.bytes()) + 2 * frontier_states_guess(plan) * cells * sizeof(std::uint64_t);
}

// The state count is an estimate, so tally_by_frontier still checks its limits as it runs.
bool frontier_within(const std::vector<Pair>& pairs, const ForestFrontierPlan& plan, int target, TallyShape whole,
                     const NearCompleteOptions& options) {
  return forest_bound(pairs, target) <= kMostFrontierForests &&
         frontier_states_guess(plan) <= static_cast<double>(options.max_frontier_states) &&
         frontier_bytes_guess(plan, whole) <= static_cast<double>(options.memory_budget);
}

}  // namespace priced_routes
