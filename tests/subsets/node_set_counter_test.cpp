// The node-set counter against the subset engine on random dense networks
// (counts past 2^64 among them), on any number of threads, with every copy
// of its kernel this processor runs in every plan of passes, with its
// residues forced onto small primes so that the Chinese remainder theorem
// joins many of them, on ranks of a job played by threads, telling its
// progress, and at its limits.
#include "subsets/node_set_counter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include "network_generator.h"
#include "thread_job.h"
#include "subsets/subset_engine.h"
#include "share_record.h"

namespace priced_routes {

namespace {

WideCount subset_count(const Network& network) {
  const std::optional<Answer> answer = subset_answer(PreparedNetwork(network), 0, {.max_inner_nodes = 22});
  EXPECT_TRUE(answer.has_value());
  return answer ? answer->count : WideCount(0);
}

Network dense_network(int nodes, int edges, std::uint64_t seed) {
  return generate_network({.family = NetworkFamily::random, .rows = nodes, .edges = edges, .seed = seed});
}

// The priced routes of a complete network of `nodes` nodes: with M inner
// nodes, M!/(M-j)! routes of j inner nodes, each priced j + 1 ways.
WideCount complete_count(int nodes) {
  const int m = nodes - 2;
  WideCount total;
  WideCount routes(1);  // M!/(M-j)!
  for (int j = 0; j <= m; ++j) {
    if (j > 0) routes *= static_cast<std::uint64_t>(m - j + 1);
    WideCount priced = routes;
    priced *= static_cast<std::uint64_t>(j + 1);
    total += priced;
  }
  return total;
}

TEST(NodeSetCounter, CountsAsTheSubsetEngineOnDenseNetworks) {
  struct Row {
    int nodes;
    int edges;
    std::uint64_t seed;
  };
  // Degrees from 4 to nearly complete; the last passes 2^64 (20 inner nodes).
  const Row rows[] = {{12, 24, 1}, {14, 60, 2}, {16, 40, 3}, {17, 120, 4}, {18, 100, 5}, {22, 226, 6}};
  bool past_word = false;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.nodes) + " nodes, " + std::to_string(row.edges) + " edges");
    const Network network = dense_network(row.nodes, row.edges, row.seed);
    const std::optional<WideCount> count = node_set_count(PreparedNetwork(network));
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, subset_count(network));
    past_word = past_word || !count->fits_word();
  }
  EXPECT_TRUE(past_word);
}

// Every copy of the kernel that runs here, by name.
std::vector<std::pair<NodeSetKernel, std::string>> kernels_here() {
  std::vector<std::pair<NodeSetKernel, std::string>> kernels;
  for (const auto& [kernel, name] : {std::pair{NodeSetKernel::portable, "portable"}, std::pair{NodeSetKernel::avx2, "AVX2"},
                                     std::pair{NodeSetKernel::avx512, "AVX-512"}}) {
    if (kernel_runs_here(kernel)) kernels.emplace_back(kernel, name);
  }
  return kernels;
}

TEST(NodeSetCounter, EveryKernelCountsAlikeInEveryPlan) {
  struct Row {
    std::string name;
    Network network;
    bool wrap_word;
    std::uint32_t prime_ceiling;
    std::vector<int> lane_bits;  // of the plan's passes, so that the row tries what it is meant to
    WideCount expected;
  };
  constexpr std::uint32_t kAnyPrime = NodeSetOptions{}.prime_ceiling;
  const Network word_only = dense_network(18, 90, 11);
  // 20 inner nodes, about 2^67 priced routes: past the word, by less than a 16-bit prime holds.
  const Network complete = generate_network({.family = NetworkFamily::complete, .rows = 22});
  const Network two_primes = dense_network(17, 120, 4);
  const Network prime_and_small = dense_network(14, 60, 2);
  const Row rows[] = {
      {"the word", word_only, true, kAnyPrime, {64}, subset_count(word_only)},
      {"the word and a prime in 16-bit lanes", complete, true, kAnyPrime, {64, 16}, complete_count(22)},
      // Primes below 8 take one in 32-bit lanes before the last.
      {"the word and primes in 32-bit and 16-bit lanes", complete, true, 8, {64, 32, 16}, complete_count(22)},
      {"two primes in 32-bit lanes", two_primes, false, kAnyPrime, {32, 32}, subset_count(two_primes)},
      {"primes in 32-bit and 16-bit lanes", prime_and_small, false, kAnyPrime, {32, 16}, subset_count(prime_and_small)},
  };
  ASSERT_FALSE(rows[1].expected.fits_word());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PreparedNetwork network(row.network);
    const NodeSetOptions options{.wrap_word = row.wrap_word, .prime_ceiling = row.prime_ceiling};
    const std::optional<std::vector<NodeSetPass>> plan = node_set_passes(network, options);
    ASSERT_TRUE(plan.has_value());
    std::vector<int> lane_bits;
    for (const NodeSetPass& pass : *plan) lane_bits.push_back(pass.lane_bits);
    EXPECT_EQ(lane_bits, row.lane_bits);
    for (const auto& [kernel, name] : kernels_here()) {
      NodeSetOptions on_kernel = options;
      on_kernel.kernel = kernel;
      EXPECT_EQ(node_set_count(network, on_kernel), row.expected) << name;
    }
  }
}

using testing::ShareRecord;

TEST(NodeSetCounter, TellsTheShareDoneFromTheCallersThread) {
  // Two passes of primes in 32-bit lanes, 2^9 batches each, in chunks of 16.
  const PreparedNetwork network(dense_network(17, 120, 4));
  for (const unsigned threads : {1u, 7u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ShareRecord record;
    ASSERT_TRUE(node_set_count(network, {.threads = threads, .wrap_word = false, .progress = &record}).has_value());
    // Alone, the caller takes every chunk of both passes; beside helpers
    // that wake first it may take none, and hears only the end.
    if (threads == 1) {
      EXPECT_GT(record.shares.size(), 60u);
    }
    ASSERT_FALSE(record.shares.empty());
    EXPECT_EQ(record.shares.back(), 1.0);
    EXPECT_GE(record.shares.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(record.shares.begin(), record.shares.end()));
    for (const std::thread::id thread : record.threads) EXPECT_EQ(thread, std::this_thread::get_id());
  }
}

TEST(NodeSetCounter, CountsAlikeOnAnyThreads) {
  const Network network = dense_network(18, 90, 11);
  const WideCount expected = subset_count(network);
  for (const unsigned threads : {1u, 2u, 3u, 7u, 32u}) {
    EXPECT_EQ(node_set_count(PreparedNetwork(network), {.threads = threads}), expected) << threads << " threads";
  }
}

// Ranks played by threads (thread_job.h), each on a different number of
// threads of its own: every rank's count is the count alone, with the word
// and with many small primes joined, where the batches are fewer than the
// ranks too; and a rank past its deadline makes every rank decline.
TEST(NodeSetCounter, CountsAlikeOnAnyRanks) {
  struct Row {
    std::string name;
    Network network;
    NodeSetOptions options;
  };
  const std::vector<Row> rows = {
      {"the word", dense_network(16, 40, 3), {}},
      {"small primes alone", dense_network(15, 50, 21), {.wrap_word = false, .prime_ceiling = 1u << 7}},
      {"one batch", generate_network({.family = NetworkFamily::complete, .rows = 6}), {}},
  };
  for (const Row& row : rows) {
    const PreparedNetwork network(row.network);
    const std::optional<WideCount> alone = node_set_count(network, row.options);
    ASSERT_TRUE(alone.has_value()) << row.name;
    for (const int ranks : {1, 2, 3}) {
      SCOPED_TRACE(row.name + " on " + std::to_string(ranks) + " ranks");
      std::vector<std::optional<WideCount>> counts(static_cast<std::size_t>(ranks));
      // Each rank prepares its own, as a process does (a PreparedNetwork is not shared between threads).
      testing::run_ranks(ranks, [&](Job& job) {
        const PreparedNetwork own(row.network);
        NodeSetOptions options = row.options;
        options.threads = static_cast<unsigned>(job.rank()) + 1;
        options.job = &job;
        counts[static_cast<std::size_t>(job.rank())] = node_set_count(own, options);
      });
      for (const std::optional<WideCount>& count : counts) EXPECT_EQ(count, alone);
    }
  }
  const Network dense = dense_network(16, 40, 3);
  const Deadline passed_already = Deadline::after(0);
  std::vector<std::optional<WideCount>> counts(3, WideCount(1));
  testing::run_ranks(3, [&](Job& job) {
    const PreparedNetwork network(dense);
    const bool late = job.rank() == 1;
    counts[static_cast<std::size_t>(job.rank())] =
        node_set_count(network, {.deadline = late ? &passed_already : nullptr, .job = &job});
  });
  for (const std::optional<WideCount>& count : counts) EXPECT_FALSE(count.has_value());
}

TEST(NodeSetCounter, JoinsManySmallResidues) {
  // With primes below 2^7 or 2^12 and no word, a count needs from 2 to 14
  // residues, in 32-bit lanes and a last one in 16-bit lanes.
  struct Row {
    bool wrap_word;
    std::uint32_t prime_ceiling;
  };
  const Row rows[] = {{false, 1u << 7}, {false, 1u << 12}, {true, 1u << 7}};
  for (const Row& row : rows) {
    const NodeSetOptions options{.wrap_word = row.wrap_word, .prime_ceiling = row.prime_ceiling};
    SCOPED_TRACE(std::to_string(row.prime_ceiling) + (row.wrap_word ? " with the word" : " alone"));
    for (const int nodes : {2, 3, 4, 9, 14}) {
      const Network complete = generate_network({.family = NetworkFamily::complete, .rows = nodes});
      EXPECT_EQ(node_set_count(PreparedNetwork(complete), options), complete_count(nodes)) << nodes << " nodes";
    }
    const Network network = dense_network(15, 50, 21);
    EXPECT_EQ(node_set_count(PreparedNetwork(network), options), subset_count(network));
  }
}

TEST(NodeSetCounter, DeclinesPastItsLimits) {
  const PreparedNetwork complete(generate_network({.family = NetworkFamily::complete, .rows = 12}));
  EXPECT_TRUE(node_set_count(complete, {.max_inner_nodes = 10}).has_value());
  EXPECT_FALSE(node_set_count(complete, {.max_inner_nodes = 9}).has_value());
  const Deadline passed_already = Deadline::after(0);
  EXPECT_FALSE(node_set_count(complete, {.deadline = &passed_already}).has_value());
  // Below 4 there is one prime, too few for the count.
  EXPECT_FALSE(node_set_count(complete, {.wrap_word = false, .prime_ceiling = 3}).has_value());

  const PreparedNetwork large(generate_network({.family = NetworkFamily::complete, .rows = kMaxNodeSetInnerNodes + 3}));
  EXPECT_FALSE(node_set_count(large).has_value());
  EXPECT_EQ(node_set_estimate(large, 4).seconds, kCannot.seconds);
  EXPECT_LT(node_set_estimate(complete, 4).seconds, 1.0);
}

}  // namespace

}  // namespace priced_routes
