// The frontier counter beyond the shared counter suite: counts known in
// closed form or from the README, agreement with the frontier engine on
// networks too large for the definition, counts that do not depend on the
// threads or on how the moduli are split into passes, counts past 2^64 and
// near 2^128 (several moduli combined), the memory budget and the deadline;
// spread over ranks (threads standing for them, thread_job.h): the same
// count on any ranks, a decline on one rank shared by all, and layers too
// large for one rank's budget counted by several with the same budget each;
// and the bound its moduli rest on (counter_moduli.h), which must never fall
// below a count, and the moduli it gives, which must carry any count up to it.
#include "frontier/frontier_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frontier/counter_forecast.h"
#include "frontier/counter_moduli.h"
#include "frontier/frontier_engine.h"
#include "model/definition.h"
#include "network_generator.h"
#include "network_text.h"
#include "thread_job.h"

namespace priced_routes {

namespace {

std::optional<WideCount> counted(const Network& network, const FrontierCounterOptions& options = {}) {
  return frontier_counter_count(PreparedNetwork(network), options);
}

NetworkRecipe recipe(NetworkFamily family, int rows, int columns, int edges = 0, std::uint64_t seed = 1) {
  NetworkRecipe made;
  made.family = family;
  made.rows = rows;
  made.columns = columns;
  made.edges = edges;
  made.max_weight = 9;
  made.seed = seed;
  made.relabel = true;
  return made;
}

// Nodes 1..n, each joined to the next `band` ones: a frontier `band` + 1
// wide and astronomically many routes.
Network band_network(int n, int band) {
  Network network;
  network.n = n;
  for (int x = 1; x <= n; ++x) {
    for (int y = x + 1; y <= std::min(n, x + band); ++y) {
      network.weight[at(x)][at(y)] = network.weight[at(y)][at(x)] = 1;
    }
  }
  return network;
}

// The priced routes of a complete network of `nodes`: a route through j of
// the nodes - 2 inner nodes, in order, has j + 1 edges.
WideCount complete_priced_routes(int nodes) {
  WideCount total;
  WideCount orders(1);  // (nodes - 2)! / (nodes - 2 - j)!
  for (int j = 0; j <= nodes - 2; ++j) {
    WideCount routes = orders;
    routes *= static_cast<std::uint64_t>(j + 1);
    total += routes;
    orders *= static_cast<std::uint64_t>(nodes - 2 - j);
  }
  return total;
}

TEST(FrontierCounter, CountsKnownNetworks) {
  for (int nodes = 2; nodes <= 11; ++nodes) {
    const Network complete = generate_network(recipe(NetworkFamily::complete, nodes, 0));
    EXPECT_EQ(counted(complete), complete_priced_routes(nodes)) << "complete " << nodes;
  }
  // The README's figures: a 7 x 7 king grid has more than 4e20 priced routes
  // (past 2^64: two moduli), and the same count renumbered.
  const Network king = generate_network(recipe(NetworkFamily::king_grid, 7, 7));
  const std::optional<WideCount> king_count = counted(king);
  ASSERT_TRUE(king_count.has_value());
  EXPECT_EQ(king_count->to_string(), "427223367023290557514");
  EXPECT_FALSE(king_count->fits_word());
  EXPECT_EQ(counted(generate_network(recipe(NetworkFamily::grid, 7, 7)))->to_string(), "20744801272");
}

TEST(FrontierCounter, AgreesWithTheFrontierEngine) {
  std::vector<Network> networks;
  for (const NetworkRecipe& made :
       {recipe(NetworkFamily::grid, 6, 6), recipe(NetworkFamily::grid, 2, 20), recipe(NetworkFamily::king_grid, 5, 6),
        recipe(NetworkFamily::king_grid, 3, 12), recipe(NetworkFamily::random, 25, 0, 45, 3),
        recipe(NetworkFamily::random, 40, 0, 62, 4), recipe(NetworkFamily::random, 49, 0, 80, 5),
        recipe(NetworkFamily::complete, 9, 0)}) {
    networks.push_back(generate_network(made));
  }
  // Near 2^128 (about 2^123): three moduli by the bound, combined.
  networks.push_back(band_network(49, 8));
  for (const Network& network : networks) {
    const std::optional<Answer> expected = frontier_answer(PreparedNetwork(network), 0);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(counted(network), expected->count) << input_text(network);
  }
}

TEST(FrontierCounter, BoundsEveryCountItsModuliCarry) {
  // A bound below the count would make the residues combine to a wrong
  // count, silently: it must hold wherever the count is known.
  const std::vector<Network> networks = {
      generate_network(recipe(NetworkFamily::complete, 11, 0)),
      generate_network(recipe(NetworkFamily::king_grid, 7, 7)),
      generate_network(recipe(NetworkFamily::grid, 7, 7)),
      generate_network(recipe(NetworkFamily::random, 40, 0, 62, 4)),
      band_network(49, 8),
  };
  for (const Network& network : networks) {
    const PreparedNetwork prepared(network);
    const std::optional<WideCount> count = frontier_counter_count(prepared);
    ASSERT_TRUE(count.has_value());
    EXPECT_GE(priced_route_bound(prepared.graph()), std::stod(count->to_string())) << input_text(network);
  }
  // A count as large as its bound (2^k or 3 * 2^k) comes back whole from
  // its residues modulo the moduli that bound asks for.
  WideCount power(1);
  for (int k = 0; k < 252; ++k, power *= 2) {  // up to 3 * 2^251, below the four moduli's product
    for (const std::uint64_t times : {1u, 3u}) {
      const WideCount count = power * times;
      const std::size_t moduli = moduli_for_bound(std::ldexp(static_cast<double>(times), k));
      std::vector<std::uint64_t> residues;
      for (std::size_t i = 0; i < moduli; ++i) {
        residues.push_back(i == 0 ? count.low_word() : count.remainder(kResidueModuli[i]));
      }
      EXPECT_EQ(combine_residues(residues), count) << "2^" << k << " * " << times;
    }
  }
}

TEST(FrontierCounter, CountsAlikeOnAnyThreadsAndPasses) {
  // Moves cross between shards on several threads; with one modulus a pass
  // the residues come from separate runs. Every way gives the same count.
  const std::vector<Network> networks = {
      generate_network(recipe(NetworkFamily::king_grid, 6, 6)),
      generate_network(recipe(NetworkFamily::random, 36, 0, 64, 7)),
      band_network(40, 6),
  };
  for (const Network& network : networks) {
    const std::optional<WideCount> serial = counted(network, {.threads = 1});
    ASSERT_TRUE(serial.has_value());
    for (const unsigned threads : {2u, 3u, 7u}) {
      for (const bool one_a_pass : {false, true}) {
        FrontierCounterStats stats;
        EXPECT_EQ(counted(network, {.threads = threads, .shared_from_width = 0, .one_modulus_a_pass = one_a_pass, .stats = &stats}), serial)
            << threads << " threads" << (one_a_pass ? ", one modulus a pass\n" : "\n") << input_text(network);
        EXPECT_EQ(stats.passes, one_a_pass ? stats.moduli : 1u);
      }
    }
  }
}

TEST(FrontierCounter, KeepsWithinItsMemoryBudget) {
  // On one thread the peak is the same run after run (on more it depends
  // on when each thread grows): within it the counter answers again; far
  // below it declines (after trying one modulus a pass).
  const Network network = generate_network(recipe(NetworkFamily::king_grid, 6, 6));
  FrontierCounterStats stats;
  const std::optional<WideCount> count = counted(network, {.threads = 1, .stats = &stats});
  ASSERT_TRUE(count.has_value());
  ASSERT_GT(stats.peak_bytes, 0u);
  FrontierCounterStats again;
  EXPECT_EQ(counted(network, {.threads = 1, .memory_budget = stats.peak_bytes, .stats = &again}), count);
  EXPECT_EQ(again.peak_bytes, stats.peak_bytes);
  for (const unsigned threads : {1u, 3u}) {
    for (const std::size_t budget : {std::size_t{0}, std::size_t{1} << 16, stats.peak_bytes / 2}) {
      FrontierCounterStats declined;
      EXPECT_FALSE(counted(network, {.threads = threads, .shared_from_width = 0, .memory_budget = budget, .stats = &declined}).has_value())
          << budget;
      EXPECT_GT(declined.peak_bytes, budget);  // what it asked for when it gave up
    }
  }
}

TEST(FrontierCounter, DeclinesPastItsDeadline) {
  const Network network = generate_network(recipe(NetworkFamily::king_grid, 6, 6));
  const Deadline passed_already = Deadline::after(0);
  EXPECT_FALSE(counted(network, {.threads = 2, .shared_from_width = 0, .deadline = &passed_already}).has_value());
  const Deadline far = Deadline::after(3600);
  EXPECT_TRUE(counted(network, {.threads = 2, .shared_from_width = 0, .deadline = &far}).has_value());
}

TEST(FrontierCounter, EstimatesFromItsLayers) {
  // Layers built whole make a sure estimate; wider networks are extrapolated.
  const PreparedNetwork grid(generate_network(recipe(NetworkFamily::grid, 5, 5)));
  const Estimate small = frontier_counter_estimate(grid, 1);
  EXPECT_TRUE(small.sure);
  EXPECT_GT(small.bytes, 0);
  const Estimate wide = frontier_counter_estimate(PreparedNetwork(band_network(49, 12)), 4);
  EXPECT_FALSE(wide.sure);
  EXPECT_GT(wide.seconds, small.seconds);
  EXPECT_GT(wide.bytes, small.bytes);
}

// The layers not built are foreseen within three times the states a count
// walks, on sparse and on denser networks: the share of the largest layer
// alone foresaw these at 3.9 to 9.3 times.
TEST(FrontierCounter, ForeseesTheStatesOfTheLayersNotBuilt) {
  const NetworkRecipe recipes[] = {
      recipe(NetworkFamily::random, 30, 0, 75, 2),
      recipe(NetworkFamily::random, 36, 0, 80, 2),
      recipe(NetworkFamily::random, 49, 0, 90, 3),
      recipe(NetworkFamily::random, 24, 0, 80, 3),
  };
  for (const NetworkRecipe& made : recipes) {
    SCOPED_TRACE(recipe_name(made));
    const PreparedNetwork network(generate_network(made));
    const LayerForecast forecast = forecast_layers(network.frontier_plan(), kDefaultMemoryBudget);
    ASSERT_FALSE(forecast.sure);
    FrontierCounterStats stats;
    ASSERT_TRUE(frontier_counter_count(network, {.threads = 2, .stats = &stats}));
    const double states = static_cast<double>(stats.total_states);
    EXPECT_LE(std::max(forecast.total / states, states / forecast.total), 3) << forecast.total << " for " << states;
  }
}

// Spread over `ranks` ranks of `threads` threads each, `options` as given
// to every rank but `adjust(rank, options)` first: each rank's count, and
// rank 0's stats. Each rank prepares the network itself, as a process of
// the cluster build does (a PreparedNetwork makes its plan when first asked,
// and is not shared between threads).
std::vector<std::optional<WideCount>> counted_on_ranks(
    const Network& network, int ranks, FrontierCounterOptions options, FrontierCounterStats* stats = nullptr,
    const std::function<void(int, FrontierCounterOptions&)>& adjust = {}) {
  std::vector<std::optional<WideCount>> counts(static_cast<std::size_t>(ranks));
  testing::run_ranks(ranks, [&](Job& job) {
    const PreparedNetwork prepared(network);
    FrontierCounterOptions mine = options;
    FrontierCounterStats own;
    mine.job = &job;
    mine.stats = &own;
    if (adjust) adjust(job.rank(), mine);
    counts[static_cast<std::size_t>(job.rank())] = frontier_counter_count(prepared, mine);
    if (job.rank() == 0 && stats != nullptr) *stats = own;
  });
  return counts;
}

TEST(FrontierCounterSpread, CountsAsAloneOnAnyRanks) {
  // Moves cross between ranks as bytes and between shards within a rank;
  // the layers every rank reports are those of all ranks together.
  struct Case {
    std::string name;
    Network network;
  };
  const std::vector<Case> cases = {
      {"grid 6x6", generate_network(recipe(NetworkFamily::grid, 6, 6))},
      {"ladder 2x20", generate_network(recipe(NetworkFamily::grid, 2, 20))},
      {"king grid 6x6", generate_network(recipe(NetworkFamily::king_grid, 6, 6))},
      {"random 36", generate_network(recipe(NetworkFamily::random, 36, 0, 64, 7))},
      {"random 49", generate_network(recipe(NetworkFamily::random, 49, 0, 80, 5))},
      {"band 40 wide 7 (three moduli)", band_network(40, 6)},
      {"complete 9", generate_network(recipe(NetworkFamily::complete, 9, 0))},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FrontierCounterStats alone;
    const std::optional<WideCount> expected = counted(row.network, {.threads = 1, .stats = &alone});
    ASSERT_TRUE(expected.has_value());
    for (const int ranks : {1, 2, 3, 4}) {
      for (const unsigned threads : {1u, 3u}) {
        for (const bool one_a_pass : {false, true}) {
          SCOPED_TRACE(std::to_string(ranks) + " ranks of " + std::to_string(threads) + " threads" +
                       (one_a_pass ? ", one modulus a pass" : ""));
          FrontierCounterStats stats;
          for (const std::optional<WideCount>& count : counted_on_ranks(
                   row.network, ranks, {.threads = threads, .shared_from_width = 0, .one_modulus_a_pass = one_a_pass},
                   &stats)) {
            EXPECT_EQ(count, expected);
          }
          EXPECT_EQ(stats.total_states, alone.total_states);
          EXPECT_EQ(stats.largest_layer, alone.largest_layer);
        }
      }
    }
  }
}

TEST(FrontierCounterSpread, CountsAsAloneOnRanksOfUnequalThreads) {
  // A rank packs the moves it sends by the shards of the rank receiving
  // them, which need not be as many as its own; layers large enough for
  // rounds shared out and for several blocks in an exchange. A move added
  // into a shard not its state's would still count right, but split the
  // state in two.
  const Network network = generate_network(recipe(NetworkFamily::random, 45, 0, 90, 4));
  FrontierCounterStats alone;
  const std::optional<WideCount> expected = counted(network, {.threads = 1, .stats = &alone});
  ASSERT_TRUE(expected.has_value());
  const std::vector<std::vector<unsigned>> layouts = {{1, 3}, {4, 1, 2}, {2, 3, 1, 5}};
  for (const std::vector<unsigned>& threads : layouts) {
    SCOPED_TRACE(std::to_string(threads.size()) + " ranks, the first of " + std::to_string(threads[0]) + " threads");
    FrontierCounterStats stats;
    const auto counts = counted_on_ranks(network, static_cast<int>(threads.size()), {.shared_from_width = 0}, &stats,
                                         [&](int rank, FrontierCounterOptions& mine) {
                                           mine.threads = threads[static_cast<std::size_t>(rank)];
                                         });
    for (const std::optional<WideCount>& count : counts) EXPECT_EQ(count, expected);
    EXPECT_EQ(stats.total_states, alone.total_states);
  }
}

TEST(FrontierCounterSpread, DeclinesOnEveryRankWhenOneMust) {
  // One rank short of memory (at the first state, midway, or in the
  // bytes it would receive) or past its deadline: every rank declines, at
  // the same call, and none waits for another.
  const Network network = generate_network(recipe(NetworkFamily::king_grid, 6, 6));
  FrontierCounterStats alone;
  ASSERT_TRUE(counted(network, {.threads = 1, .stats = &alone}).has_value());
  const Deadline passed_already = Deadline::after(0);
  for (const int ranks : {2, 3, 4}) {
    for (int poor = 0; poor < ranks; ++poor) {
      for (const std::size_t budget : {std::size_t{0}, std::size_t{1} << 16, alone.peak_bytes / 8}) {
        const auto counts = counted_on_ranks(network, ranks, {.threads = 2, .shared_from_width = 0}, nullptr,
                                             [&](int rank, FrontierCounterOptions& mine) {
                                               if (rank == poor) mine.memory_budget = budget;
                                             });
        for (const std::optional<WideCount>& count : counts) {
          EXPECT_FALSE(count.has_value()) << ranks << " ranks, rank " << poor << " within " << budget;
        }
      }
      const auto late = counted_on_ranks(network, ranks, {.threads = 2, .shared_from_width = 0}, nullptr,
                                         [&](int rank, FrontierCounterOptions& mine) {
                                           if (rank == poor) mine.deadline = &passed_already;
                                         });
      for (const std::optional<WideCount>& count : late) {
        EXPECT_FALSE(count.has_value()) << ranks << " ranks, rank " << poor << " past its deadline";
      }
    }
  }
}

TEST(FrontierCounterSpread, PoolsTheRanksMemory) {
  // Within a budget too small for one rank's layers (even one modulus a
  // pass), four ranks of that budget each hold a quarter, with the bytes
  // they exchange, and count. (On one thread a rank's peak is the same run
  // after run; layers of 2e5 states, so that they outweigh the fixed costs.)
  const Network network = generate_network(recipe(NetworkFamily::random, 45, 0, 90, 4));
  FrontierCounterStats least;
  const std::optional<WideCount> expected =
      counted(network, {.threads = 1, .one_modulus_a_pass = true, .stats = &least});
  ASSERT_TRUE(expected.has_value());
  ASSERT_GT(least.largest_layer, 100000u);
  const std::size_t budget = least.peak_bytes / 2;
  EXPECT_FALSE(counted(network, {.threads = 1, .memory_budget = budget}).has_value());
  for (const std::optional<WideCount>& count :
       counted_on_ranks(network, 4, {.threads = 1, .memory_budget = budget})) {
    EXPECT_EQ(count, expected);
  }
}

}  // namespace

}  // namespace priced_routes
