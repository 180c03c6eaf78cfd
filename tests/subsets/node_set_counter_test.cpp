// The node-set counter against the subset engine on random dense networks
// (counts past 2^64 among them), on any number of threads, with its residues
// forced onto small primes so that the Chinese remainder theorem joins many
// of them, and at its limits.
#include "subsets/node_set_counter.h"

#include <gtest/gtest.h>

#include <string>

#include "network_generator.h"
#include "subsets/subset_engine.h"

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

TEST(NodeSetCounter, CountsAlikeOnAnyThreads) {
  const Network network = dense_network(18, 90, 11);
  const WideCount expected = subset_count(network);
  for (const unsigned threads : {1u, 2u, 3u, 7u, 32u}) {
    EXPECT_EQ(node_set_count(PreparedNetwork(network), {.threads = threads}), expected) << threads << " threads";
  }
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
