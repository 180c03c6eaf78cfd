// The frontier engine beyond the shared engine suite: route counts of grids
// against published figures, agreement with the definition on networks too
// large for the random suite, answers that do not depend on the numbering of
// nodes or the order of triples or on the threads, narrow plans whatever the
// numbering, the memory budget and the deadline.
#include "frontier/frontier_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "frontier/frontier_moves.h"
#include "model/definition.h"
#include "network_generator.h"
#include "network_text.h"

namespace priced_routes {

namespace {

// The engine asked the network's own question, and the plan it follows.
std::optional<Answer> frontier_of(const Network& network, const FrontierOptions& options = {}) {
  return frontier_answer(PreparedNetwork(network), network.k, options);
}
std::optional<WideCount> route_count_of(const Network& network, const FrontierOptions& options = {}) {
  return frontier_route_count(PreparedNetwork(network), options);
}
int width_of(const Network& network) { return PreparedNetwork(network).frontier_plan().width; }

NetworkRecipe recipe(NetworkFamily family, int rows, int columns, Weight max_weight, std::uint64_t seed = 1) {
  NetworkRecipe made;
  made.family = family;
  made.rows = rows;
  made.columns = columns;
  made.max_weight = max_weight;
  made.seed = seed;
  return made;
}

NetworkRecipe random_recipe(int nodes, int edges, Weight max_weight, std::uint64_t seed) {
  NetworkRecipe made = recipe(NetworkFamily::random, nodes, 0, max_weight, seed);
  made.edges = edges;
  return made;
}

TEST(FrontierEngine, CountsTheRoutesOfSquareGrids) {
  // Corner-to-corner simple routes of n x n grids and king-move grids, n = 2..7.
  const std::vector<std::string> grid = {"2", "12", "184", "8512", "1262816", "575780564"};
  const std::vector<std::string> king = {"5",           "235",           "96371",
                                         "447544629",   "22132498074021", "10621309947362277575"};
  for (int side = 2; side <= 7; ++side) {
    for (const auto& [family, expected] : {std::pair{NetworkFamily::grid, grid}, std::pair{NetworkFamily::king_grid, king}}) {
      NetworkRecipe made = recipe(family, side, side, 9);
      made.relabel = true;
      const std::optional<WideCount> count = route_count_of(generate_network(made));
      ASSERT_TRUE(count.has_value()) << recipe_name(made);
      EXPECT_EQ(count->to_string(), expected[static_cast<std::size_t>(side - 2)]) << recipe_name(made);
    }
  }
}

TEST(FrontierEngine, AgreesWithTheDefinitionOnMediumNetworks) {
  std::vector<NetworkRecipe> recipes = {
      recipe(NetworkFamily::grid, 4, 4, 9),         recipe(NetworkFamily::grid, 4, 5, 20, 2),
      recipe(NetworkFamily::grid, 2, 10, 1000, 3),  recipe(NetworkFamily::complete, 8, 0, 50, 4),
      recipe(NetworkFamily::king_grid, 3, 4, 5, 5), random_recipe(15, 24, 30, 6),
      random_recipe(18, 28, 9, 7),                  random_recipe(20, 30, 100, 8),
  };
  recipes[1].relabel = true;
  recipes[6].relabel = true;
  for (const NetworkRecipe& made : recipes) {
    Network network = generate_network(made);
    network.k = 1;
    const auto count = static_cast<std::int64_t>(definition_answer(network).count.low_word());
    ASSERT_GT(count, 2) << recipe_name(made);
    for (const std::int64_t rank : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, count / 3,
                                    count / 2, count - 1, count, count + 1,
                                    std::int64_t{std::numeric_limits<std::int32_t>::max()}}) {
      network.k = static_cast<std::int32_t>(rank);
      ASSERT_EQ(frontier_of(network), definition_answer(network)) << recipe_name(made) << " rank " << rank;
    }
  }
}

// The network's input text with the inner nodes renumbered at random and,
// when `swap_ends`, node 1 and n exchanged (the same routes, walked the other
// way), the triples shuffled and their end-points in either order.
std::string renumbered_input(const Network& network, std::uint64_t seed, bool swap_ends) {
  std::mt19937_64 rng(seed);
  std::vector<int> label(static_cast<std::size_t>(network.n) + 1);
  std::iota(label.begin(), label.end(), 0);
  std::shuffle(label.begin() + 2, label.end() - 1, rng);
  if (swap_ends) std::swap(label[1], label.back());
  std::vector<std::string> triples;
  for (int x = 1; x <= network.n; ++x) {
    for (int y = x + 1; y <= network.n; ++y) {
      const Weight w = network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
      if (w == 0) continue;
      int a = label[static_cast<std::size_t>(x)];
      int b = label[static_cast<std::size_t>(y)];
      if (rng() % 2 != 0) std::swap(a, b);
      triples.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(w) + "\n");
    }
  }
  std::shuffle(triples.begin(), triples.end(), rng);
  std::string text = std::to_string(network.n) + " " + std::to_string(triples.size()) + " " + std::to_string(network.k) + "\n";
  for (const std::string& triple : triples) text += triple;
  return text;
}

TEST(FrontierEngine, AnswersDoNotDependOnNumberingOrTripleOrder) {
  const std::vector<NetworkRecipe> recipes = {
      recipe(NetworkFamily::king_grid, 5, 5, 5),
      recipe(NetworkFamily::grid, 5, 6, 100, 2),
      random_recipe(30, 48, 20, 3),
  };
  for (const NetworkRecipe& made : recipes) {
    Network network = generate_network(made);
    for (const std::int32_t rank : {1, 1000, 3000000}) {
      network.k = rank;
      const std::optional<Answer> expected = frontier_of(network);
      ASSERT_TRUE(expected.has_value());
      for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        const std::string input = renumbered_input(network, seed, seed == 3);
        EXPECT_EQ(frontier_of(network_from(input)), expected) << recipe_name(made) << " rank " << rank << "\n"
                                                                  << input;
      }
    }
  }
}

TEST(FrontierEngine, FindsNarrowPlansWhateverTheNumbering) {
  // A grid swept along its shorter side is as wide as that side plus one
  // (plus two with diagonals); a ladder is three wide.
  struct Shape {
    NetworkFamily family;
    int rows;
    int columns;
    int width;
  };
  for (const Shape& shape : {Shape{NetworkFamily::grid, 7, 7, 8}, Shape{NetworkFamily::grid, 6, 8, 7},
                             Shape{NetworkFamily::king_grid, 7, 7, 9}, Shape{NetworkFamily::king_grid, 6, 8, 8},
                             Shape{NetworkFamily::grid, 2, 24, 3}}) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      NetworkRecipe made = recipe(shape.family, shape.rows, shape.columns, 1, seed);
      made.relabel = true;
      EXPECT_EQ(width_of(generate_network(made)), shape.width) << recipe_name(made);
    }
  }
}

TEST(FrontierEngine, IgnoresBlocksOffEveryRoute) {
  // A 6x6 grid whose target is renumbered 46, with a complete block of
  // nodes 36..45 hung off node 2 (a cut node): no route can enter the block,
  // so it changes neither the answer nor the plan's width.
  Network grid = generate_network(recipe(NetworkFamily::grid, 6, 6, 9));
  grid.k = 500;
  Network hung = grid;
  hung.n = 46;
  for (std::size_t x = 0; x < kTableSize; ++x) std::swap(hung.weight[x][36], hung.weight[x][46]);
  std::swap(hung.weight[36], hung.weight[46]);
  for (std::size_t x = 36; x <= 45; ++x) {
    for (std::size_t y = x + 1; y <= 45; ++y) hung.weight[x][y] = hung.weight[y][x] = 3;
    hung.weight[2][x] = hung.weight[x][2] = 1;
  }
  EXPECT_EQ(width_of(hung), width_of(grid));
  EXPECT_EQ(frontier_of(hung), frontier_of(grid));
}

TEST(FrontierEngine, DeclinesExactlyPastItsMemoryBudget) {
  // Each kind of run answers within the peak it reports and declines one
  // byte below it: counting alone, the first rank (short lists), a high rank
  // (long lists, a tightening bound), and the unpriced route count. All
  // build the same states.
  struct Run {
    const char* name;
    std::int32_t rank;
    bool priced;
  };
  const Network grid = generate_network(recipe(NetworkFamily::king_grid, 5, 5, 5));
  std::optional<std::size_t> states;
  for (const Run& run : {Run{"count only", 0, true}, Run{"first rank", 1, true}, Run{"high rank", 100000, true},
                         Run{"unpriced", 1, false}}) {
    Network network = grid;
    network.k = run.rank;
    const auto answer = [&](FrontierOptions options) -> std::optional<Answer> {
      if (run.priced) return frontier_of(network, options);
      const std::optional<WideCount> count = route_count_of(network, options);
      if (!count) return std::nullopt;
      return Answer{*count, std::nullopt};
    };
    // On one thread the growth is asked in one order, so the peak is exact.
    FrontierStats stats;
    const std::optional<Answer> unbounded = answer({.stats = &stats, .threads = 1});
    ASSERT_TRUE(unbounded.has_value()) << run.name;
    ASSERT_GT(stats.peak_bytes, 0u) << run.name;
    if (!states) states = stats.total_states;
    EXPECT_EQ(stats.total_states, *states) << run.name;

    EXPECT_EQ(answer({.memory_budget = stats.peak_bytes, .threads = 1}), unbounded) << run.name;
    EXPECT_EQ(answer({.memory_budget = stats.peak_bytes - 1, .threads = 1}), std::nullopt) << run.name;
    EXPECT_EQ(answer({.memory_budget = 1000, .threads = 1}), std::nullopt) << run.name;

    // Threads sharing every layer ask for their own buffers too: they
    // answer alike, within the budget one thread needs (running again on
    // one when theirs run out), and decline where one thread would (in
    // whichever pass they run out).
    const FrontierOptions shared{.threads = 4, .serial_states = 0};
    EXPECT_EQ(answer(shared), unbounded) << run.name;
    FrontierOptions just_enough = shared;
    just_enough.memory_budget = stats.peak_bytes;
    EXPECT_EQ(answer(just_enough), unbounded) << run.name;
    for (const std::size_t budget : {stats.peak_bytes / 2, stats.peak_bytes / 8, std::size_t{1000}}) {
      FrontierOptions tight = shared;
      tight.memory_budget = budget;
      EXPECT_EQ(answer(tight), std::nullopt) << run.name << " budget " << budget;
    }
  }
  EXPECT_GT(states.value_or(0), 0u);
}

TEST(FrontierEngine, AnswersDoNotDependOnTheThreads) {
  // Every layer shared (serial_states 0) by 2 and 7 threads, and only the
  // larger layers (serial_states 40: the runs go from one thread to several
  // and back), against one thread: the counts, the first ranks, a rank deep
  // in long lists where the bound tightens, and the unpriced count; on
  // networks whose lists are short (small weights) and long (wide weights),
  // with few and many states.
  struct Case {
    NetworkRecipe made;
    std::vector<std::int32_t> ranks;
  };
  std::vector<Case> cases = {
      {recipe(NetworkFamily::grid, 5, 6, 1000), {0, 1, 7, 100000}},
      {recipe(NetworkFamily::king_grid, 4, 4, 2147483647, 2), {1, 3000, 2147483647}},
      {random_recipe(24, 50, 9, 3), {1, 500, 1000000}},
      {random_recipe(30, 60, 2147483647, 4), {2, 200000}},
      {recipe(NetworkFamily::grid, 2, 12, 50, 5), {-1, 1, 1000}},
      {recipe(NetworkFamily::complete, 7, 0, 20, 6), {1, 5000}},
  };
  cases[2].made.relabel = true;
  for (const Case& test : cases) {
    Network network = generate_network(test.made);
    const std::optional<WideCount> count = route_count_of(network, {.threads = 1});
    ASSERT_TRUE(count.has_value()) << recipe_name(test.made);
    for (const std::int32_t rank : test.ranks) {
      network.k = rank;
      const std::optional<Answer> alone = frontier_of(network, {.threads = 1});
      ASSERT_TRUE(alone.has_value()) << recipe_name(test.made) << " rank " << rank;
      for (const unsigned threads : {2u, 7u}) {
        for (const std::size_t serial_states : {std::size_t{0}, std::size_t{40}}) {
          const FrontierOptions shared{.threads = threads, .serial_states = serial_states};
          const std::string name = recipe_name(test.made) + " rank " + std::to_string(rank) + " threads " +
                                   std::to_string(threads) + " serial below " + std::to_string(serial_states);
          EXPECT_EQ(frontier_of(network, shared), alone) << name;
          EXPECT_EQ(route_count_of(network, shared), count) << name;
        }
      }
    }
  }
}

TEST(FrontierEngine, DeclinesOnceItsDeadlineHasPassed) {
  // A deadline already passed declines in whichever pass looks first; one
  // far off changes nothing.
  Network network = generate_network(recipe(NetworkFamily::king_grid, 4, 4, 100));
  network.k = 1000;
  const Deadline passed_already = Deadline::after(0);
  const Deadline far_off = Deadline::after(3600);
  for (const unsigned threads : {1u, 3u}) {
    EXPECT_EQ(frontier_of(network, {.threads = threads, .serial_states = 0, .deadline = &passed_already}), std::nullopt);
    EXPECT_EQ(route_count_of(network, {.threads = threads, .deadline = &passed_already}), std::nullopt);
    EXPECT_EQ(frontier_of(network, {.threads = threads, .serial_states = 0, .deadline = &far_off}), frontier_of(network));
  }
}

TEST(FrontierEngine, EstimatesFromItsStatesAndSaysWhenItGuesses) {
  // A graph the sample holds whole is sure when only counting; lists make
  // it a guess unless tiny; a graph past the sample is a guess; more threads
  // take no longer; lists need more memory; a plan too wide cannot be run.
  const PreparedNetwork small(generate_network(recipe(NetworkFamily::grid, 4, 4, 9)));
  const Estimate counting = frontier_estimate(small, 0, 1);
  EXPECT_TRUE(counting.sure);
  EXPECT_GT(counting.seconds, 0);
  EXPECT_GT(counting.bytes, 0);

  const PreparedNetwork large(generate_network(random_recipe(49, 98, 1000, 1)));
  const Estimate alone = frontier_estimate(large, 1000000, 1);
  const Estimate shared = frontier_estimate(large, 1000000, 8);
  // Each estimate times a sample of its own, whose rate varies by more than
  // these differ: their times are compared at one rate.
  const auto at_one_rate = [](const Estimate& estimate) { return estimate.seconds * estimate.rate.per_second; };
  EXPECT_FALSE(alone.sure);
  EXPECT_LT(at_one_rate(shared), at_one_rate(alone));
  EXPECT_GT(alone.bytes, frontier_estimate(large, 0, 1).bytes);
  EXPECT_GT(at_one_rate(alone), at_one_rate(frontier_estimate(large, 0, 1)));

  const PreparedNetwork dense(generate_network(recipe(NetworkFamily::complete, 30, 0, 9)));
  ASSERT_GT(dense.frontier_plan().width, kMaxFrontierWidth);
  EXPECT_EQ(frontier_estimate(dense, 1, 1).seconds, kCannot.seconds);
}

}  // namespace

}  // namespace priced_routes
