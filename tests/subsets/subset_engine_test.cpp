// The subset engine against the definition on dense networks at many ranks,
// against the closed count of complete networks, and at its limits.
#include "subsets/subset_engine.h"
#include "subsets/subset_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/deadline.h"
#include "model/definition.h"
#include "network_generator.h"
#include "network_text.h"

namespace priced_routes {

namespace {

// The engine asked the network's own question.
std::optional<Answer> subset_of(const Network& network, const SubsetOptions& options = {}) {
  return subset_answer(PreparedNetwork(network), network.k, options);
}

// Every priced cost of the network, sorted, by the definition's walk.
std::vector<Cost> all_costs(const Network& network) {
  definition_answer(network);
  std::vector<Cost> costs = v;
  std::sort(costs.begin(), costs.end());
  return costs;
}

// The definition's answer at rank k, from its sorted costs.
Answer answer_at(const std::vector<Cost>& costs, std::int64_t k) {
  Answer answer{WideCount(costs.size()), std::nullopt};
  if (k >= 1 && static_cast<std::size_t>(k) <= costs.size()) answer.kth = costs[static_cast<std::size_t>(k) - 1];
  return answer;
}

// A complete network of `nodes` whose target hangs off its last node by a
// bridge, with a dead end on node 3: only the complete part is inner.
Network complete_with_tails(int nodes, std::uint64_t seed) {
  Network network = generate_network(
      {.family = NetworkFamily::complete, .rows = nodes, .min_weight = 1, .max_weight = 50, .seed = seed});
  auto join = [&network](int x, int y, Weight w) {
    network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = w;
    network.weight[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = w;
  };
  network.n = nodes + 2;
  join(nodes, nodes + 2, 7);
  join(3, nodes + 1, 1);
  return network;
}

// Ranks to ask of `count` priced routes: the first few, a spread up to the
// middle, the middle, the last few and some past the end.
std::vector<std::int64_t> ranks_of(std::int64_t count) {
  std::vector<std::int64_t> ranks = {-1, 0, count + 1, 2147483647};
  for (std::int64_t k = 1; k <= std::min<std::int64_t>(count, 40); ++k) ranks.push_back(k);
  for (std::int64_t k = 41; k < count / 2; k += k / 2) ranks.push_back(k);
  for (std::int64_t k : {count / 2 - 1, count / 2, count / 2 + 1, count / 2 + 2}) ranks.push_back(k);
  for (std::int64_t k = std::max<std::int64_t>(1, count - 20); k <= count; ++k) ranks.push_back(k);
  return ranks;
}

TEST(SubsetEngine, AgreesWithTheDefinitionAtManyRanks) {
  std::vector<Network> networks;
  for (const int nodes : {7, 8, 9}) {
    // Many equal costs, then (where the lists stay short enough) nearly none.
    for (const Weight max_weight : {20, 1'000'000'000}) {
      if (nodes == 9 && max_weight > 20) continue;
      networks.push_back(generate_network({.family = NetworkFamily::complete,
                                           .rows = nodes,
                                           .min_weight = 1,
                                           .max_weight = max_weight,
                                           .seed = static_cast<std::uint64_t>(nodes),
                                           .relabel = true}));
    }
  }
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    networks.push_back(generate_network({.family = NetworkFamily::random,
                                         .rows = 10,
                                         .edges = 30 + static_cast<int>(seed),
                                         .min_weight = 1,
                                         .max_weight = seed % 2 == 0 ? 9 : 1000,
                                         .seed = seed,
                                         .relabel = true}));
  }
  // Sparser networks with small weights, where cheapest completions are often exact.
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    networks.push_back(generate_network(
        {.family = NetworkFamily::random, .rows = 10, .edges = 22, .min_weight = 1, .max_weight = 3, .seed = seed}));
  }
  networks.push_back(generate_network(
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 3, .min_weight = 1, .max_weight = 5, .seed = 3}));
  networks.push_back(complete_with_tails(8, 5));

  for (Network& network : networks) {
    const std::vector<Cost> costs = all_costs(network);
    for (const std::int64_t k : ranks_of(static_cast<std::int64_t>(costs.size()))) {
      network.k = static_cast<std::int32_t>(k);
      const std::optional<Answer> answer = subset_of(network);
      ASSERT_TRUE(answer.has_value()) << input_text(network);
      ASSERT_EQ(*answer, answer_at(costs, k)) << "rank " << k << " in\n" << input_text(network);
    }
  }
}

// A complete bipartite network K(a, b): nodes 1..a on one side, the rest on
// the other, node n among them; weights from a fixed sequence in 1..max_weight.
Network complete_bipartite(int a, int b, Weight max_weight) {
  Network network;
  network.n = a + b;
  std::uint64_t state = 12345;
  for (int x = 1; x <= a; ++x) {
    for (int y = a + 1; y <= a + b; ++y) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const auto w = static_cast<Weight>((state >> 33) % static_cast<std::uint64_t>(max_weight)) + 1;
      network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = w;
      network.weight[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = w;
    }
  }
  return network;
}

TEST(SubsetEngine, AnswersAlikeOnAnyNumberOfThreads) {
  // Every layer shared (a thread per step), on thread counts that do and do
  // not divide the blocks, at ranks from the bottom, the middle and the top:
  // counts, cheapest costs and lists must not depend on who built what, nor
  // on the bounds each thread met first.
  struct Case {
    std::string name;
    Network network;
  };
  std::vector<Case> cases = {
      {"complete 12, weights to 1000",
       generate_network({.family = NetworkFamily::complete, .rows = 12, .min_weight = 1, .max_weight = 1000, .seed = 4})},
      {"complete 11, weights to 3, relabelled",
       generate_network(
           {.family = NetworkFamily::complete, .rows = 11, .min_weight = 1, .max_weight = 3, .seed = 5, .relabel = true})},
      {"complete bipartite K(6, 7)", complete_bipartite(6, 7, 100)},
      {"random 13 nodes, 40 edges",
       generate_network({.family = NetworkFamily::random, .rows = 13, .edges = 40, .min_weight = 1, .max_weight = 50, .seed = 6})},
      {"king grid 3x4",
       generate_network(
           {.family = NetworkFamily::king_grid, .rows = 3, .columns = 4, .min_weight = 1, .max_weight = 9, .seed = 7})},
  };
  for (Case& row : cases) {
    const PreparedNetwork network(row.network);
    const std::optional<Answer> counted = subset_answer(network, 0, {.threads = 1});
    ASSERT_TRUE(counted.has_value()) << row.name;
    const auto count = static_cast<std::int64_t>(std::min<std::uint64_t>(counted->count.low_word(), 2147483647));
    for (const std::int64_t k : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{777},
                                 std::int64_t{100'000}, count / 2, count - 500, count - 1, count}) {
      if (k < 0) continue;
      const auto rank = static_cast<std::int32_t>(k);
      const std::optional<Answer> serial = subset_answer(network, rank, {.threads = 1});
      ASSERT_TRUE(serial.has_value()) << row.name << ", rank " << k;
      for (const unsigned threads : {2u, 3u, 8u}) {
        EXPECT_EQ(subset_answer(network, rank, {.threads = threads, .steps_per_thread = 1}), serial)
            << row.name << ", rank " << k << " on " << threads << " threads";
      }
    }
  }
}

TEST(SubsetEngine, CountsAlikeInEitherWidthOfLayer) {
  // Layers of 64 bits add up class sums that may wrap round; from the layer
  // that turns to 128 bits on, the sums must not have. Networks of every
  // kind of class: one class of twins, two, a few, and too many.
  const std::vector<Network> networks = {
      generate_network({.family = NetworkFamily::complete, .rows = 12, .min_weight = 1, .max_weight = 9}),
      complete_bipartite(6, 7, 9),
      complete_with_tails(9, 3),
      generate_network({.family = NetworkFamily::random, .rows = 13, .edges = 50, .min_weight = 1, .max_weight = 9, .seed = 9}),
      generate_network({.family = NetworkFamily::king_grid, .rows = 3, .columns = 4, .min_weight = 1, .max_weight = 9}),
  };
  for (const Network& network : networks) {
    const std::optional<Answer> narrow = subset_answer(PreparedNetwork(network), 0, {.threads = 1});
    ASSERT_TRUE(narrow.has_value()) << input_text(network);
    for (const int layers : {1, 2, 5}) {
      EXPECT_EQ(subset_answer(PreparedNetwork(network), 0, {.threads = 3, .steps_per_thread = 1, .narrow_count_layers = layers}),
                narrow)
          << layers << " narrow layers in\n" << input_text(network);
    }
  }
}

TEST(SubsetEngine, DeclinesOnceItsDeadlineHasPassed) {
  const PreparedNetwork network(
      generate_network({.family = NetworkFamily::complete, .rows = 12, .min_weight = 1, .max_weight = 1000, .seed = 8}));
  const Deadline passed_already = Deadline::after(0);
  const Deadline far = Deadline::after(3600);
  for (const std::int32_t k : {0, 1, 5000}) {
    for (const unsigned threads : {1u, 4u}) {
      const SubsetOptions shared{.threads = threads, .steps_per_thread = 1};
      SubsetOptions late = shared;
      late.deadline = &passed_already;
      SubsetOptions early = shared;
      early.deadline = &far;
      EXPECT_FALSE(subset_answer(network, k, late).has_value()) << "rank " << k << " on " << threads;
      EXPECT_EQ(subset_answer(network, k, early), subset_answer(network, k, shared)) << "rank " << k;
    }
  }
}

TEST(SubsetEngine, EstimatesTheMemoryOfItsSurePassesFromAbove) {
  // The count and the cheapest pass hold two layers whatever the weights:
  // their estimate must cover what a run holds (only counting's time is
  // sure), and time must grow with the inner nodes and shrink with threads.
  // Past the limits or the budget there is no estimate.
  for (const int nodes : {8, 12, 16}) {
    const PreparedNetwork network(
        generate_network({.family = NetworkFamily::complete, .rows = nodes, .min_weight = 1, .max_weight = 100}));
    for (const std::int32_t k : {0, 1}) {
      SubsetStats stats;
      ASSERT_TRUE(subset_answer(network, k, {.stats = &stats, .threads = 4}));
      const Estimate estimate = subset_estimate(network, k, 4);
      EXPECT_EQ(estimate.sure, k == 0) << nodes << " nodes, rank " << k;
      EXPECT_GE(estimate.bytes, static_cast<double>(stats.peak_bytes)) << nodes << " nodes, rank " << k;
    }
    EXPECT_LT(subset_estimate(network, 0, 1).seconds, subset_estimate(network, 1, 1).seconds);
    EXPECT_LT(subset_estimate(network, 1, 8).seconds, subset_estimate(network, 1, 1).seconds);
    EXPECT_FALSE(subset_estimate(network, 5000, 1).sure);
  }
  const auto seconds_of = [](int nodes) {
    return subset_estimate(
               PreparedNetwork(generate_network({.family = NetworkFamily::complete, .rows = nodes, .max_weight = 9})),
               0, 1)
        .seconds;
  };
  EXPECT_LT(seconds_of(10), seconds_of(11));
  const PreparedNetwork large(generate_network({.family = NetworkFamily::complete, .rows = 26, .max_weight = 9}));
  // 24 inner nodes: counted within the default budget, not within a megabyte, never ranked by default.
  EXPECT_LT(subset_estimate(large, 0, 1).seconds, kCannot.seconds);
  EXPECT_EQ(subset_estimate(large, 0, 1, std::nullopt, {.memory_budget = 1'000'000}).seconds, kCannot.seconds);
  EXPECT_EQ(subset_estimate(large, 1, 1).seconds, kCannot.seconds);
  EXPECT_EQ(subset_estimate(large, 0, 1, std::nullopt, {.max_counted_inner_nodes = 23}).seconds, kCannot.seconds);
}

TEST(SubsetEngine, ForeseesTheListEntriesOfItsLayers) {
  // Within twice the entries a run's layers hold, on complete networks
  // from a small rank to the middle one (taken from the top), whose lists
  // are cut by the routes they can hold, the costs and the bound.
  for (const int nodes : {11, 12, 13}) {
    const PreparedNetwork network(
        generate_network({.family = NetworkFamily::complete, .rows = nodes, .max_weight = 1000, .seed = 7}));
    const std::uint64_t count = subset_answer(network, 0)->count.low_word();
    for (const std::uint64_t k : {std::uint64_t{1000}, std::uint64_t{100000}, count / 2}) {
      SubsetStats stats;
      ASSERT_TRUE(subset_answer(network, static_cast<std::int32_t>(k), {.stats = &stats, .threads = 1}));
      const double held = static_cast<double>(stats.list_entries);
      const double foreseen = list_pass_entries(subset_graph(network.graph()), static_cast<double>(std::min(k, count - k + 1))).all;
      EXPECT_LT(foreseen, 2 * held) << nodes << " nodes, rank " << k;
      EXPECT_GT(foreseen, held / 2) << nodes << " nodes, rank " << k;
    }
  }
}

TEST(SubsetEngine, KeepsARouteJustBelowTheBound) {
  // Route 1-2-n completes in the first layer, so from the second on the
  // second smallest cost is known to be at most its dearer price B. A longer
  // route priced B-1 must then survive the pruning at node 4, where its
  // cheapest completion is exact. The cases differ in where the halved edge
  // lies from node 4: the edge into n, two edges on, the next edge, or behind.
  struct Case {
    std::string name;
    std::string input;
    Answer expected;
  };
  const std::vector<Case> cases = {
      // 1-2-5 costs 8 or 10; 1-3-4-5 (1, 1, 14) costs 15, 15 or 9.
      {"halved into n", "5 5 2\n1 2 4\n2 5 8\n1 3 1\n3 4 1\n4 5 14\n", {5, 9}},
      // 1-2-6 costs 9 or 12; each 1-3-4-5-6 costs 11 at best.
      {"halved two edges on", "6 6 2\n1 2 4\n2 6 10\n1 3 1\n3 4 1\n4 5 1\n5 6 16\n", {6, 11}},
      {"halved next", "6 6 2\n1 2 4\n2 6 10\n1 3 1\n3 4 1\n4 5 16\n5 6 1\n", {6, 11}},
      {"halved behind", "6 6 2\n1 2 4\n2 6 10\n1 3 16\n3 4 1\n4 5 1\n5 6 1\n", {6, 11}},
  };
  for (const Case& row : cases) EXPECT_EQ(subset_of(network_from(row.input)), row.expected) << row.name;
}

TEST(SubsetEngine, CountsTheRoutesOfCompleteNetworks) {
  // K_N has (N-2)!/(N-2-j)! routes through j inner nodes, each priced j+1 ways.
  for (int nodes = 2; nodes <= 16; ++nodes) {
    WideCount expected;
    WideCount routes(1);
    for (int j = 0; j <= nodes - 2; ++j) {
      if (j > 0) routes *= static_cast<std::uint64_t>(nodes - 1 - j);
      WideCount priced = routes;
      priced *= static_cast<std::uint64_t>(j + 1);
      expected += priced;
    }
    const Network network =
        generate_network({.family = NetworkFamily::complete, .rows = nodes, .min_weight = 1, .max_weight = 9});
    const std::optional<Answer> answer = subset_of(network);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->count, expected) << nodes << " nodes";
  }
}

TEST(SubsetEngine, CountsOnlyTheRouteBlocks) {
  const Network network = complete_with_tails(8, 1);
  EXPECT_EQ(PreparedNetwork(network).inner_nodes(), 7);
  EXPECT_TRUE(subset_of(network, {.max_inner_nodes = 7}).has_value());
  EXPECT_FALSE(subset_of(network, {.max_inner_nodes = 6}).has_value());
  // Counting alone has a limit of its own.
  const PreparedNetwork prepared(network);
  EXPECT_TRUE(subset_answer(prepared, 0, {.max_inner_nodes = 6, .max_counted_inner_nodes = 7}).has_value());
  EXPECT_FALSE(subset_answer(prepared, 0, {.max_inner_nodes = 7, .max_counted_inner_nodes = 6}).has_value());
}

TEST(SubsetEngine, AnswersWithinItsMemoryBudgetOrDeclines) {
  Network network =
      generate_network({.family = NetworkFamily::complete, .rows = 12, .min_weight = 1, .max_weight = 1000, .seed = 2});
  const auto last = static_cast<std::int32_t>(subset_of(network)->count.low_word());
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  struct Case {
    std::string name;
    std::int32_t k;
    std::size_t budget;
    bool answers;
  };
  // The count and the first and last ranks fit one megabyte; a hundred thousand smallest costs do not.
  const std::vector<Case> cases = {
      {"the count", 0, kMegabyte, true},
      {"the first rank", 1, kMegabyte, true},
      {"past the end", 2147483647, kMegabyte, true},
      {"the last rank", last, kMegabyte, true},
      {"the last but one", last - 1, kMegabyte, true},
      {"a large rank", 100'000, kDefaultMemoryBudget, true},
      {"a large rank in a megabyte", 100'000, kMegabyte, false},
      {"the count in a kilobyte", 100'000, 1000, false},
  };
  for (const Case& row : cases) {
    network.k = row.k;
    // On one thread, and on four sharing every layer, each with lists and gathers of its own.
    // Four threads' peak depends on when each grows its own lists, so where
    // one thread fits, four are given twice the room: near the edge of the
    // budget either outcome is right.
    for (const unsigned threads : {1u, 4u}) {
      const std::size_t budget = threads > 1 && row.answers ? 2 * row.budget : row.budget;
      SubsetStats stats;
      const std::optional<Answer> answer = subset_of(
          network, {.memory_budget = budget, .stats = &stats, .threads = threads, .steps_per_thread = 1});
      ASSERT_EQ(answer.has_value(), row.answers) << row.name << " on " << threads;
      if (row.answers) {
        EXPECT_EQ(answer, subset_of(network)) << row.name;
        EXPECT_GT(stats.peak_bytes, 0u) << row.name;
        EXPECT_LE(stats.peak_bytes, budget) << row.name << " on " << threads;
      } else {
        EXPECT_GT(stats.peak_bytes, budget) << row.name << " on " << threads << ": what it asked for";
      }
    }
  }
}

}  // namespace

}  // namespace priced_routes
