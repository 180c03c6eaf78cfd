// The twin-class counter against the closed count of complete networks up
// to 49 nodes, the brute force on complete multipartite networks, the subset
// engine on networks blown up from small ones, and at its limits.
#include "symmetry/twin_classes.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "brute_force.h"
#include "network_text.h"

namespace priced_routes {

namespace {

std::optional<WideCount> twin_count_of(const Network& network, const TwinClassOptions& options = {}) {
  return twin_class_count(PreparedNetwork(network), options);
}

Network complete(int n) {
  return network_joining(n, [](int, int) { return true; });
}

TEST(TwinClasses, CountsCompleteNetworksByTheClosedForm) {
  // Over M inner nodes: sum_j M!/(M-j)! routes of j inner nodes, each priced j + 1 ways.
  for (int n = 2; n <= kMaxNode; ++n) {
    const int inner = n - 2;
    WideCount expected;
    WideCount orderings(1);
    for (int j = 0; j <= inner; ++j) {
      if (j > 0) orderings *= static_cast<std::uint64_t>(inner - j + 1);
      WideCount priced = orderings;
      priced *= static_cast<std::uint64_t>(j + 1);
      expected += priced;
    }
    EXPECT_EQ(twin_count_of(complete(n)), expected) << n << " nodes";
  }
  EXPECT_EQ(twin_count_of(complete(49))->to_string(), "33041510317398224089348123362561082867689378087745931514785621");
}

TEST(TwinClasses, CountsCompleteMultipartiteNetworksAsTheBruteForce) {
  // Node x lies in part x mod parts: nodes 1 and n fall in the same part or
  // in different ones as n varies; two parts are bipartite, one never joins.
  for (int parts = 2; parts <= 4; ++parts) {
    for (int n = 3; n <= 10; ++n) {
      const Network network = network_joining(n, [parts](int x, int y) { return x % parts != y % parts; });
      EXPECT_EQ(twin_count_of(network), brute_force_answer(network).count) << parts << " parts, " << n << " nodes";
    }
  }
}

TEST(TwinClasses, GroupsTrueAndFalseTwins) {
  // Complete bipartite on 12 nodes by parity, nodes 1 and 12 in different
  // parts: the other nodes form two classes of five without edges inside.
  const Network bipartite = network_joining(12, [](int x, int y) { return (x + y) % 2 == 1; });
  const std::vector<TwinClass> parts = twin_classes(PreparedNetwork(bipartite).graph());
  ASSERT_EQ(parts.size(), 2u);
  for (const TwinClass& part : parts) {
    EXPECT_EQ(part.size, 5);
    EXPECT_FALSE(part.clique);
    EXPECT_NE(part.from_start, part.to_target);
    EXPECT_EQ(std::popcount(part.joined), 1);
  }
  const std::vector<TwinClass> one = twin_classes(PreparedNetwork(complete(12)).graph());
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size, 10);
  EXPECT_TRUE(one[0].clique);
}

// A random network of `base` nodes with each inner node blown up into a
// clique or an independent set of 1 to 4 nodes; nodes 1 and n stay single.
Network blown_up(std::uint64_t seed, int base) {
  std::mt19937_64 rng(seed);
  std::bernoulli_distribution coin(0.5);
  std::uniform_int_distribution<int> size_of(1, 4);
  std::vector<int> origin{0, 1};  // origin[x]: the base node that node x blows up
  std::vector<bool> clique(static_cast<std::size_t>(base) + 1);
  for (int b = 2; b < base; ++b) {
    clique[static_cast<std::size_t>(b)] = coin(rng);
    for (int copies = size_of(rng); copies > 0; --copies) origin.push_back(b);
  }
  origin.push_back(base);
  std::vector<std::vector<bool>> base_joined(static_cast<std::size_t>(base) + 1,
                                             std::vector<bool>(static_cast<std::size_t>(base) + 1));
  for (int x = 1; x <= base; ++x) {
    for (int y = x + 1; y <= base; ++y) base_joined[at(x)][at(y)] = base_joined[at(y)][at(x)] = coin(rng);
  }
  const int n = static_cast<int>(origin.size()) - 1;
  return network_joining(n, [&](int x, int y) {
    const int a = origin[at(x)];
    const int b = origin[at(y)];
    return a == b ? static_cast<bool>(clique[at(a)]) : static_cast<bool>(base_joined[at(a)][at(b)]);
  });
}

TEST(TwinClasses, CountsBlownUpNetworksAsTheSubsetEngine) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const Network network = blown_up(seed, 3 + static_cast<int>(seed % 5));
    if (network.n - 2 > 18) continue;  // past what the subset engine does in a blink
    EXPECT_EQ(twin_count_of(network), subset_count(network)) << "seed " << seed;
  }
}

TEST(TwinClasses, CountsNetworksWithoutTwinsAsTheSubsetEngine) {
  // Random networks of 16 nodes: mostly single-node classes, 2^14 * 14 states.
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 10; ++trial) {
    std::bernoulli_distribution coin(0.3 + 0.05 * trial);
    const Network network = network_joining(16, [&](int, int) { return coin(rng); });
    EXPECT_EQ(twin_count_of(network), subset_count(network)) << "trial " << trial;
  }
}

TEST(TwinClasses, DeclinesPastItsLimits) {
  const Network path_of_pairs = network_joining(16, [](int x, int y) { return y - x <= 2; });  // no twins
  const PreparedNetwork prepared(path_of_pairs);
  const double states = twin_class_states(twin_classes(prepared.graph()));
  EXPECT_EQ(states, 14.0 * (1 << 14));
  EXPECT_FALSE(twin_class_count(prepared, {.max_states = 100'000}));
  EXPECT_FALSE(twin_class_count(prepared, {.memory_budget = std::size_t{1} << 20}));
  const Deadline passed_already = Deadline::after(0);
  EXPECT_FALSE(twin_class_count(prepared, {.deadline = &passed_already}));
  EXPECT_EQ(twin_class_estimate(prepared, {.max_states = 100'000}).seconds, kCannot.seconds);
  EXPECT_EQ(twin_class_count(prepared), subset_count(path_of_pairs));
}

}  // namespace

}  // namespace priced_routes
