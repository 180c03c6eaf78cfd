// The near-complete counter's two tallies of a component against each
// other, cell by cell (a fault the inclusion-exclusion sum could hide), on
// chosen and random sets of missing pairs; and the frontier plan's steps
// replayed: each pair taken once at the slots of its nodes, each node
// leaving once with none of its pairs left.
#include "symmetry/forest_frontier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kit/memory_budget.h"
#include "symmetry/forest_frontier_plan.h"
#include "symmetry/forest_tally.h"
#include "symmetry/forest_walk.h"

namespace priced_routes {

namespace {

// Pairs among nodes 1..n: node 1, node n and inner nodes 2..n-1.
struct Component {
  int n;
  std::vector<Pair> pairs;
};

// Counts one component twice, by walking and by the frontier plan, into zeroed tallies of the same
// shape, so that the vectors compare cell by cell. A failed ASSERT leaves only this helper; the
// caller goes on.
void expect_same_tallies(const Component& component) {
  const TallyShape shape{component.n - 2};
  std::vector<std::uint64_t> walked_tally(shape.cells(), 0);
  ForestWalk walk(component.pairs, component.n, shape, nullptr, walked_tally);
  ASSERT_TRUE(walk.walk(0));

  std::vector<std::uint64_t> frontier_tally(shape.cells(), 0);
  SignedCount lone;
  MemoryBudget budget(kDefaultMemoryBudget);
  const ForestFrontierPlan plan = forest_frontier_plan(component.pairs, component.n);
  ASSERT_TRUE(tally_by_frontier(plan, component.n, shape, {}, budget, 0, frontier_tally, lone));
  EXPECT_EQ(frontier_tally, walked_tally);
  // Lone paths are reported apart from the tally, as separate plus and minus counts, so equal
  // tallies would not reveal a difference here.
  EXPECT_EQ(lone.plus, WideCount(walk.lone_path_plus()));
  EXPECT_EQ(lone.minus, WideCount(walk.lone_path_minus()));
}

// Plays the plan on a plain vector whose index is the slot, and strikes each pair off left as a
// step takes it.
void expect_plan_replays(const Component& component) {
  const ForestFrontierPlan plan = forest_frontier_plan(component.pairs, component.n);
  std::vector<Pair> left = component.pairs;
  std::vector<int> frontier;
  std::vector<int> entered;
  int width = 0;
  for (const ForestFrontierStep& step : plan.steps) {
    ASSERT_EQ(std::count(entered.begin(), entered.end(), step.node), 0) << "node " << step.node << " enters twice";
    entered.push_back(step.node);
    frontier.push_back(step.node);
    width = std::max(width, static_cast<int>(frontier.size()));
    ASSERT_EQ(step.slot, frontier.size() - 1);
    for (const ForestFrontierStep::Taken& taken : step.taken) {
      ASSERT_LT(taken.partner_slot, frontier.size());
      EXPECT_EQ(frontier[taken.partner_slot], taken.partner);
      // The plan may name the pair's nodes in either order. Erasing the match makes a second
      // taking fail at the check below, as does a pair the component never had.
      const auto pair = std::find_if(left.begin(), left.end(), [&](const Pair& p) {
        return (p.first == step.node && p.second == taken.partner) ||
               (p.second == step.node && p.first == taken.partner);
      });
      ASSERT_NE(pair, left.end()) << "pair " << step.node << "-" << taken.partner << " taken twice";
      left.erase(pair);
    }
    // Slots to leave are read one at a time, each against the frontier as the previous erase left
    // it. With nodes a, b, c and leaving slots 0 then 1, a goes first and then c, which has moved
    // from slot 2 to 1.
    for (const std::size_t s : step.leaving) {
      ASSERT_LT(s, frontier.size());
      const int x = frontier[s];
      EXPECT_TRUE(std::none_of(left.begin(), left.end(), [x](const Pair& p) { return p.first == x || p.second == x; }))
          << "node " << x << " leaves with pairs left";
      frontier.erase(frontier.begin() + static_cast<std::ptrdiff_t>(s));
    }
  }
  // Nothing may remain: a pair left was never taken, a node left never made its exit.
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(frontier.empty());
  // Width is the widest frontier, measured after a node enters and before any leaves.
  EXPECT_EQ(plan.width, width);
  const int inner = static_cast<int>(
      std::count_if(entered.begin(), entered.end(), [&](int x) { return x != 1 && x != component.n; }));
  EXPECT_EQ(plan.inner, inner);
}

TEST(ForestFrontier, TalliesAsTheWalk) {
  struct Row {
    const char* name;
    Component component;
  };
  std::vector<Pair> clique;
  for (int x = 2; x <= 7; ++x) {
    for (int y = x + 1; y <= 7; ++y) clique.emplace_back(x, y);
  }
  std::vector<Pair> every_pair;
  for (int x = 1; x <= 7; ++x) {
    for (int y = x + 1; y <= 7; ++y) every_pair.emplace_back(x, y);
  }
  const std::vector<Row> rows = {
      {"a path from 1 to n", {8, {{1, 4}, {4, 5}, {5, 8}}}},
      {"a cycle through 1 and n", {8, {{1, 2}, {2, 8}, {8, 3}, {3, 4}, {4, 1}}}},
      {"a star at an inner node", {9, {{6, 2}, {6, 3}, {6, 4}, {6, 5}, {6, 1}, {6, 9}}}},
      {"a clique of six inner nodes", {9, clique}},
      {"every pair of seven nodes", {7, every_pair}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_same_tallies(row.component);
    expect_plan_replays(row.component);
  }
}

TEST(ForestFrontier, TalliesRandomComponentsAsTheWalk) {
  // A fixed seed draws the same components on each run, so a reported trial can be repeated.
  std::mt19937_64 rng(23);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = std::uniform_int_distribution<int>(3, 12)(rng);
    // n nodes have n (n - 1) / 2 pairs, 3 for n = 3; without this cap the loop below would search
    // forever for a pair not yet drawn.
    const int pairs = std::uniform_int_distribution<int>(1, std::min(16, n * (n - 1) / 2))(rng);
    std::vector<Pair> missing;
    std::uniform_int_distribution<int> node(1, n);
    while (static_cast<int>(missing.size()) < pairs) {
      const int x = node(rng);
      const int y = node(rng);
      // The smaller node comes first, so a pair drawn both ways round counts as one.
      const Pair pair(std::min(x, y), std::max(x, y));
      if (x != y && std::find(missing.begin(), missing.end(), pair) == missing.end()) missing.push_back(pair);
    }
    for (const std::vector<Pair>& component : components_of(missing)) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << component.size() << " pairs");
      expect_same_tallies({n, component});
      expect_plan_replays({n, component});
    }
  }
}

}  // namespace

}  // namespace priced_routes
