// The near-complete counter against the subset engine on complete networks
// with chosen and random pairs missing, against the twin-class counter at 49
// nodes, and at its limits.
#include "symmetry/near_complete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "network_text.h"
#include "symmetry/twin_classes.h"

namespace priced_routes {

namespace {

using Pairs = std::vector<std::pair<int, int>>;

Network complete_but(int n, const Pairs& missing) {
  return network_joining(n, [&missing](int x, int y) {
    return std::none_of(missing.begin(), missing.end(), [x, y](const std::pair<int, int>& pair) {
      return (pair.first == x && pair.second == y) || (pair.first == y && pair.second == x);
    });
  });
}

std::optional<WideCount> near_count_of(const Network& network, const NearCompleteOptions& options = {}) {
  return near_complete_count(PreparedNetwork(network), options);
}

// Every component taken by the frontier programme instead of walked.
constexpr NearCompleteOptions kFrontierOnly{.largest_walk = 0};

TEST(NearComplete, CountsAsTheSubsetEngine) {
  struct Row {
    const char* name;
    int n;
    Pairs missing;
  };
  const Row rows[] = {
      {"nothing missing", 12, {}},
      {"the pair 1-n", 12, {{1, 12}}},
      {"a path from 1 to n", 10, {{1, 4}, {4, 5}, {5, 10}}},
      {"a path from 1 to n and another pair", 10, {{1, 4}, {4, 10}, {2, 3}}},
      {"a star at node 1", 11, {{1, 2}, {1, 3}, {1, 4}, {1, 5}}},
      {"a star at node n", 11, {{11, 2}, {11, 3}, {11, 4}, {1, 11}}},
      {"a star at an inner node", 11, {{6, 2}, {6, 3}, {6, 4}, {6, 5}, {6, 1}, {6, 11}}},
      {"a triangle", 10, {{2, 3}, {3, 4}, {2, 4}}},
      {"a cycle of five through 1 and n", 12, {{1, 2}, {2, 12}, {12, 3}, {3, 4}, {4, 1}}},
      {"a matching", 14, {{2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}}},
      {"an inner node cut off", 10, {{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 6}, {5, 7}, {5, 8}, {5, 9}, {5, 10}}},
      {"a clique of four missing", 12, {{2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}}},
      {"every pair at 1 but one", 8, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 8}}},
      {"two nodes only", 2, {}},
      {"two nodes, unjoined", 2, {{1, 2}}},
  };
  for (const Row& row : rows) {
    const Network network = complete_but(row.n, row.missing);
    const WideCount expected = subset_count(network);
    EXPECT_EQ(near_count_of(network), expected) << row.name;
    EXPECT_EQ(near_count_of(network, kFrontierOnly), expected) << row.name << ", by the frontier";
  }
}

TEST(NearComplete, CountsRandomNetworksAsTheSubsetEngine) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = std::uniform_int_distribution<int>(3, 16)(rng);
    const int pairs = std::uniform_int_distribution<int>(0, std::min(14, n * (n - 1) / 2))(rng);
    Pairs missing;
    std::uniform_int_distribution<int> node(1, n);
    while (static_cast<int>(missing.size()) < pairs) {
      const int x = node(rng);
      const int y = node(rng);
      if (x != y) missing.emplace_back(x, y);  // repeats make fewer pairs missing: also fine
    }
    const Network network = complete_but(n, missing);
    const WideCount expected = subset_count(network);
    EXPECT_EQ(near_count_of(network), expected) << "trial " << trial;
    EXPECT_EQ(near_count_of(network, kFrontierOnly), expected) << "trial " << trial << ", by the frontier";
  }
}

TEST(NearComplete, CountsLargeNetworksAsTheTwinClasses) {
  // Complete networks of 49 nodes with every pair between two sets missing,
  // or every pair inside one: the sets and the rest are twin classes.
  auto between = [](int first_a, int last_a, int first_b, int last_b) {
    Pairs pairs;
    for (int a = first_a; a <= last_a; ++a) {
      for (int b = first_b; b <= last_b; ++b) pairs.emplace_back(a, b);
    }
    return pairs;
  };
  Pairs inside;
  for (int x = 2; x <= 8; ++x) {
    for (int y = x + 1; y <= 8; ++y) inside.emplace_back(x, y);
  }
  for (const Pairs& missing : {between(2, 6, 7, 9), between(1, 1, 2, 12), between(2, 4, 49, 49), inside}) {
    const Network network = complete_but(kMaxNode, missing);
    const std::optional<WideCount> count = near_count_of(network);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count, twin_class_count(PreparedNetwork(network))) << missing.size() << " pairs missing";
    EXPECT_EQ(near_count_of(network, kFrontierOnly), count) << missing.size() << " pairs missing, by the frontier";
  }
}

TEST(NearComplete, CountsMultipartiteNetworksAsTheTwinClasses) {
  // Node x in part x mod parts: every part's missing pairs form a clique,
  // whose forests are many, and the tallies of the parts are convolved.
  for (int parts = 2; parts <= 5; ++parts) {
    for (int n = 3; n <= 16; ++n) {
      const Network network = network_joining(n, [parts](int x, int y) { return x % parts != y % parts; });
      const std::optional<WideCount> expected = twin_class_count(PreparedNetwork(network));
      EXPECT_EQ(near_count_of(network), expected) << parts << " parts, " << n << " nodes";
      EXPECT_EQ(near_count_of(network, kFrontierOnly), expected)
          << parts << " parts, " << n << " nodes, by the frontier";
    }
  }
}

TEST(NearComplete, DeclinesPastItsLimits) {
  // Components 2-3-4 (4 forests: none, either pair, both), 5-6, 7-8 and 1-9.
  const Network network = complete_but(20, {{2, 3}, {3, 4}, {5, 6}, {7, 8}, {1, 9}});
  const PreparedNetwork prepared(network);
  EXPECT_EQ(missing_pairs(prepared), 5);
  EXPECT_EQ(near_complete_subsets(prepared), 10.0);
  const NearCompleteOptions two_states{.largest_walk = 0, .max_frontier_states = 2};
  EXPECT_FALSE(near_complete_count(prepared, two_states));
  EXPECT_EQ(near_complete_estimate(prepared, two_states).seconds, kCannot.seconds);
  EXPECT_FALSE(near_complete_count(prepared, {.memory_budget = 1000}));
  EXPECT_FALSE(near_complete_count(prepared, {.largest_walk = 0, .memory_budget = 20'000}));
  const Deadline passed_already = Deadline::after(0);
  EXPECT_FALSE(near_complete_count(prepared, {.deadline = &passed_already}));
  EXPECT_FALSE(near_complete_count(prepared, {.largest_walk = 0, .deadline = &passed_already}));
  EXPECT_EQ(near_complete_count(prepared), twin_class_count(prepared));
}

TEST(NearComplete, WalksAndFrontierAgreeOnCliquesOfMissingPairs) {
  // Four parts of eight nodes: a part's clique of missing pairs has up to
  // 117,692 linear forests (those of K8), convolved four ways.
  const Network four_parts = network_joining(32, [](int x, int y) { return x % 4 != y % 4; });
  const PreparedNetwork prepared(four_parts);
  const std::optional<WideCount> expected = twin_class_count(prepared);
  EXPECT_EQ(near_complete_count(prepared, {.largest_walk = 1e10}), expected);
  EXPECT_EQ(near_complete_count(prepared, kFrontierOnly), expected);
}

}  // namespace

}  // namespace priced_routes
