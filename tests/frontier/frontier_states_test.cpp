// The frontier states, which two methods make by the one set of rules of
// frontier_moves.h each in its own way: the layer builder (on one thread and
// shared by threads), whose layers the frontier engine and meeting in the
// middle both walk, and the streaming counter (sharded by hash over its
// threads) must find the same states on grids, king grids, ladders, complete
// multipartite networks and sparse random networks, in 64-bit keys and,
// past width 16, in 128-bit ones. FrontierMoves' word-parallel moves are
// checked first against the rules stated slot by slot, on random states of
// every label width and both keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frontier/frontier_counter.h"
#include "frontier/frontier_engine.h"
#include "frontier/frontier_layers.h"
#include "frontier/frontier_moves.h"
#include "frontier/meet_in_middle.h"
#include "kit/memory_budget.h"
#include "kit/thread_team.h"
#include "model/prepared_network.h"
#include "network_generator.h"

namespace priced_routes {

namespace {

// A state as one label per slot (FrontierMoves' labels), and the rules of
// frontier_moves.h applied to it slot by slot.
using Labels = std::vector<int>;
constexpr int kFree = 0;
constexpr int kClosed = 1;
constexpr int kToStart = 2;
constexpr int kToTarget = 3;
constexpr int kFragment = 4;

// The fragments numbered in the order of their first end.
Labels canonical(Labels labels) {
  std::vector<int> number(64, -1);
  int next = kFragment;
  for (int& label : labels) {
    if (label < kFragment) continue;
    if (number[static_cast<std::size_t>(label)] < 0) number[static_cast<std::size_t>(label)] = next++;
    label = number[static_cast<std::size_t>(label)];
  }
  return labels;
}

// The slot other than `slot` that holds the fragment label `label`.
int partner(const Labels& labels, int slot, int label) {
  for (int j = 0; j < static_cast<int>(labels.size()); ++j) {
    if (j != slot && labels[static_cast<std::size_t>(j)] == label) return j;
  }
  ADD_FAILURE() << "a fragment with one end";
  return slot;
}

// Labels after the leaving slots go, or none if one keeps a loose end.
std::optional<Labels> left(Labels labels, std::uint64_t leaving) {
  for (int j = 0; j < static_cast<int>(labels.size()); ++j) {
    if ((leaving >> j & 1) == 0) continue;
    if (labels[static_cast<std::size_t>(j)] >= kToStart) return std::nullopt;
    labels[static_cast<std::size_t>(j)] = kFree;
  }
  return labels;
}

struct ModelTake {
  TakeVerdict verdict = TakeVerdict::dropped;
  Labels next;
};

ModelTake model_take(Labels labels, const FrontierStep& step) {
  const auto at = [&](int slot) -> int& { return labels[static_cast<std::size_t>(slot)]; };
  const int a = step.slot_x;
  const int b = step.slot_y;
  const int la = at(a);
  const int lb = at(b);
  if (la == kClosed || lb == kClosed) return {};                      // a third edge
  if (la >= kFragment && la == lb) return {};                         // a cycle
  if ((la == kToStart && lb == kToTarget) || (la == kToTarget && lb == kToStart)) {
    for (int j = 0; j < static_cast<int>(labels.size()); ++j) {
      if (j != a && j != b && at(j) >= kToStart) return {};           // another fragment left open
    }
    return {TakeVerdict::completes, {}};
  }
  // Each side's far end (-1: node 1's or n's fragment, which keeps its kind).
  const int far_a = la == kFree ? a : la >= kFragment ? partner(labels, a, la) : -1;
  const int far_b = lb == kFree ? b : lb >= kFragment ? partner(labels, b, lb) : -1;
  const int kind = la == kToStart || la == kToTarget ? la : lb == kToStart || lb == kToTarget ? lb : 63;
  if (la != kFree) at(a) = kClosed;
  if (lb != kFree) at(b) = kClosed;
  if (far_a >= 0) at(far_a) = kind;
  if (far_b >= 0) at(far_b) = kind;
  const std::optional<Labels> next = left(canonical(labels), step.leaving);
  if (!next) return {};
  return {TakeVerdict::moves, *next};
}

template <class Key>
Key key_of(const Labels& labels) {
  const int bits = FrontierMoves<Key>::label_bits(static_cast<int>(labels.size()));
  Key key = 0;
  for (std::size_t j = 0; j < labels.size(); ++j) key |= static_cast<Key>(static_cast<unsigned>(labels[j])) << (j * static_cast<std::size_t>(bits));
  return key;
}

// A random state `width` wide: some fragments (at most width/2, fewer when
// node 1 or n hold a slot), perhaps node 1's and n's loose ends, the other
// slots free or closed.
Labels random_state(int width, std::mt19937_64& random) {
  std::vector<int> slots(static_cast<std::size_t>(width));
  std::iota(slots.begin(), slots.end(), 0);
  std::shuffle(slots.begin(), slots.end(), random);
  Labels labels(static_cast<std::size_t>(width), kFree);
  std::size_t next = 0;
  for (const int kind : {kToStart, kToTarget}) {
    if (random() % 2 == 0 && next < slots.size()) labels[static_cast<std::size_t>(slots[next++])] = kind;
  }
  const std::size_t fragments = random() % ((slots.size() - next) / 2 + 1);
  for (std::size_t f = 0; f < fragments; ++f) {
    labels[static_cast<std::size_t>(slots[next++])] = kFragment + static_cast<int>(f);
    labels[static_cast<std::size_t>(slots[next++])] = kFragment + static_cast<int>(f);
  }
  for (; next < slots.size(); ++next) labels[static_cast<std::size_t>(slots[next])] = random() % 2 == 0 ? kFree : kClosed;
  return canonical(labels);
}

// A random step on `labels`: its edge's two slots, node 1 and n entering at
// free slots while they have none, some slots leaving.
FrontierStep random_step(const Labels& labels, std::mt19937_64& random) {
  const int width = static_cast<int>(labels.size());
  FrontierStep step;
  step.slot_x = static_cast<int>(random() % static_cast<unsigned>(width));
  step.slot_y = static_cast<int>(random() % static_cast<unsigned>(width - 1));
  if (step.slot_y >= step.slot_x) ++step.slot_y;
  std::vector<int> free;
  for (int j = 0; j < width; ++j) {
    if (labels[static_cast<std::size_t>(j)] == kFree) free.push_back(j);
  }
  std::shuffle(free.begin(), free.end(), random);
  const bool has_start = std::count(labels.begin(), labels.end(), kToStart) > 0;
  const bool has_target = std::count(labels.begin(), labels.end(), kToTarget) > 0;
  if (!has_start && !free.empty() && random() % 3 == 0) {
    step.start_enters = free.back();
    free.pop_back();
  }
  if (!has_target && !free.empty() && random() % 3 == 0) step.target_enters = free.back();
  for (int j = 0; j < width; ++j) {
    if (random() % static_cast<unsigned>(width) == 0) step.leaving |= std::uint64_t{1} << j;
  }
  return step;
}

template <class Key>
void check_moves_against_model(int width) {
  SCOPED_TRACE("width " + std::to_string(width));
  std::mt19937_64 random(static_cast<std::uint64_t>(width) * 7919);
  FrontierMoves<Key> moves(width);
  int moved = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    Labels labels = random_state(width, random);
    const FrontierStep step = random_step(labels, random);
    moves.begin_step(step);
    if (step.start_enters >= 0) labels[static_cast<std::size_t>(step.start_enters)] = kToStart;
    if (step.target_enters >= 0) labels[static_cast<std::size_t>(step.target_enters)] = kToTarget;
    const Key key = moves.entered(key_of<Key>(canonical(labels)));
    ASSERT_TRUE(key == key_of<Key>(labels));
    for (int j = 0; j < width; ++j) ASSERT_EQ(moves.label(key, j), labels[static_cast<std::size_t>(j)]);

    Key next = 0;
    const std::optional<Labels> skipped = left(labels, step.leaving);
    ASSERT_EQ(moves.skip(key, next), skipped.has_value());
    if (skipped) {
      ASSERT_TRUE(next == key_of<Key>(*skipped));
    }

    const ModelTake taken = model_take(labels, step);
    ASSERT_EQ(moves.take(key, next), taken.verdict) << "trial " << trial;
    if (taken.verdict == TakeVerdict::moves) {
      ++moved;
      for (int j = 0; j < width; ++j) {
        ASSERT_EQ(moves.label(next, j), taken.next[static_cast<std::size_t>(j)]) << "trial " << trial << ", slot " << j;
      }
      ASSERT_TRUE(next == key_of<Key>(taken.next));
    }
  }
  EXPECT_GT(moved, 200) << "too few states moved to test taking";
}

// Every label width (2 to 4 bits), a 64-bit key to its last bit (width
// 16), and 128-bit keys across the word between their halves.
TEST(FrontierStates, MovesFollowTheRulesSlotBySlot) {
  for (const int width : {2, 3, 5, 8, 9, 10, 11, 13, 16}) check_moves_against_model<std::uint64_t>(width);
  for (const int width : {9, 16, 17, 20, kMaxFrontierWidth}) check_moves_against_model<Uint128>(width);
}

struct StatesCase {
  std::string name;
  NetworkRecipe recipe;
};

NetworkRecipe shaped(NetworkFamily family, int rows, int columns, int edges = 0, std::uint64_t seed = 1) {
  NetworkRecipe recipe;
  recipe.family = family;
  recipe.rows = rows;
  recipe.columns = columns;
  recipe.edges = edges;
  recipe.seed = seed;
  recipe.max_weight = 50;
  recipe.k = 3;
  recipe.relabel = true;
  return recipe;
}

NetworkRecipe multipartite(int small, int large) {
  NetworkRecipe recipe = shaped(NetworkFamily::multipartite, 0, 0);
  recipe.parts[0] = small;
  recipe.parts[1] = large;
  return recipe;
}

const std::vector<StatesCase>& cases() {
  static const std::vector<StatesCase> table = {
      {"grid 5x5", shaped(NetworkFamily::grid, 5, 5)},
      {"grid 4x7", shaped(NetworkFamily::grid, 4, 7)},
      {"king grid 4x4", shaped(NetworkFamily::king_grid, 4, 4)},
      {"king grid 3x8", shaped(NetworkFamily::king_grid, 3, 8)},
      {"ladder 2x12", shaped(NetworkFamily::grid, 2, 12)},
      {"random 24 nodes 36 edges", shaped(NetworkFamily::random, 24, 0, 36, 3)},
      {"random 30 nodes 45 edges", shaped(NetworkFamily::random, 30, 0, 45, 8)},
      {"random 16 nodes 30 edges", shaped(NetworkFamily::random, 16, 0, 30, 5)},
      // Wider than a 64-bit key holds: the 128-bit keys.
      {"multipartite 2,19", multipartite(2, 19)},
  };
  return table;
}

// The layer sizes of the builder's layers.
std::vector<std::size_t> sizes_of(const FrontierLayers& layers) {
  std::vector<std::size_t> sizes;
  for (std::size_t layer = 0; layer < layers.layers(); ++layer) sizes.push_back(layers.layer_size(layer));
  return sizes;
}

TEST(FrontierStates, EveryMethodFindsTheSameStates) {
  bool wide_seen = false;
  for (const StatesCase& row : cases()) {
    SCOPED_TRACE(row.name);
    const PreparedNetwork network(generate_network(row.recipe));
    const FrontierPlan& plan = network.frontier_plan();
    ASSERT_LE(plan.width, kMaxFrontierWidth);
    ASSERT_FALSE(plan.steps.empty());
    wide_seen = wide_seen || !FrontierMoves<std::uint64_t>::fits(plan.width);

    // The builder on the caller, and shared by a team on every layer.
    MemoryBudget memory(kDefaultMemoryBudget);
    SharedBudget budget(memory);
    const std::optional<FrontierLayers> alone = build_frontier_layers(plan, budget);
    ASSERT_TRUE(alone);
    EXPECT_EQ(budget.held(), alone->bytes()) << "what the layers hold stays granted";
    ThreadTeam team(4);
    const std::optional<FrontierLayers> shared = build_frontier_layers(plan, budget, {.threads = {&team, 0}});
    ASSERT_TRUE(shared);
    const std::vector<std::size_t> sizes = sizes_of(*alone);
    EXPECT_EQ(sizes_of(*shared), sizes);
    EXPECT_EQ(frontier_layer_sizes(plan, alone->total_states()), sizes) << "the estimate's sample, when all fits";
    const std::size_t total = std::accumulate(sizes.begin(), sizes.end(), std::size_t{0});
    ASSERT_EQ(total, alone->total_states());

    FrontierStats engine;
    ASSERT_TRUE(frontier_answer(network, row.recipe.k, {.stats = &engine, .threads = 1}));
    EXPECT_EQ(engine.total_states, total);

    FrontierCounterStats counter;
    ASSERT_TRUE(frontier_counter_count(network, {.threads = 4, .shared_from_width = 0, .stats = &counter}));
    EXPECT_EQ(counter.total_states, total);

    MeetInMiddleStats meeting;
    ASSERT_TRUE(meet_in_middle_kth(network, row.recipe.k, {.threads = 1, .stats = &meeting}));
    EXPECT_EQ(meeting.states, total);
  }
  EXPECT_TRUE(wide_seen) << "no case takes 128-bit keys";
}

TEST(FrontierStates, TheBuilderGivesUpWithinItsBudgetAndHoldsNothingThen) {
  const PreparedNetwork network(generate_network(shaped(NetworkFamily::king_grid, 4, 6)));
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ThreadTeam team(threads);
    MemoryBudget memory(kDefaultMemoryBudget);
    SharedBudget budget(memory);
    const std::optional<FrontierLayers> layers = build_frontier_layers(network.frontier_plan(), budget, {.threads = {&team, 0}});
    ASSERT_TRUE(layers);
    // A budget of a tenth of what the build took.
    MemoryBudget small(memory.peak() / 10);
    SharedBudget tight(small);
    EXPECT_FALSE(build_frontier_layers(network.frontier_plan(), tight, {.threads = {&team, 0}}));
    EXPECT_EQ(tight.held(), 0u);
    // Room for the layers, but not for what the caller will need per state after them.
    MemoryBudget later(memory.peak());
    SharedBudget ahead(later);
    EXPECT_FALSE(build_frontier_layers(network.frontier_plan(), ahead,
                                       {.later_bytes_per_state = 64, .threads = {&team, 0}}));
  }
}

}  // namespace

}  // namespace priced_routes
