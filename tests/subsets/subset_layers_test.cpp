// Subset layers visit every subset of a size once, in rank order, and name
// the ranks of the subsets one element smaller correctly; their states come
// in index order, with the indices of their ways in.
#include "subsets/subset_layers.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace priced_routes {

namespace {

TEST(SubsetLayers, BinomialsUpToTheLargestLayer) {
  struct Case {
    int n;
    int r;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 1},  {0, 1, 0},  {1, 1, 1},  {5, 2, 10}, {5, 5, 1}, {5, 6, 0}, {30, 15, 155'117'520},
      {32, 16, 601'080'390}, {32, 31, 32}, {32, 32, 1}, {32, 33, 0},
  };
  for (const Case& row : cases) EXPECT_EQ(binomial(row.n, row.r), row.expected) << row.n << " choose " << row.r;
  // A state is a set together with one of its elements, so a layer holds t states for each of its
  // sets: 15 for each of the C(30, 15) sets here.
  EXPECT_EQ(layer_states(30, 15), 15 * std::size_t{155'117'520});
  EXPECT_EQ(most_layer_states(30), 16 * std::size_t{145'422'675});  // C(30, 16) 16 > C(30, 15) 15
}

// Each layer is checked against the one before: smaller holds the ranks collected at t - 1, which
// the visitor's without_rank must reproduce. Going up in t from 1 is therefore part of the test.
TEST(SubsetLayers, RanksMatchTheOrderOfVisits) {
  for (int m = 1; m <= 9; ++m) {
    std::map<SubsetMask, std::uint64_t> smaller;  // rank of every (t-1)-subset, by mask
    for (int t = 1; t <= m; ++t) {
      std::map<SubsetMask, std::uint64_t> seen;
      SubsetMask last = 0;
      for_each_subset(m, t, [&](const LayerSubset& set) {
        // Ranks run 0, 1, 2 and so on without gaps, while the strictly growing masks rule out a
        // repeat. Together with the final count against binomial(m, t), this shows that every
        // subset came.
        EXPECT_EQ(set.rank, seen.size());
        EXPECT_GT(set.mask, last);
        EXPECT_EQ(std::popcount(set.mask), t);
        EXPECT_LT(set.mask, SubsetMask{1} << m);
        last = set.mask;
        seen[set.mask] = set.rank;
        SubsetMask rebuilt = 0;
        for (std::size_t j = 0; j < set.elements.size(); ++j) {
          rebuilt |= SubsetMask{1} << set.elements[j];
          if (j > 0) {
            EXPECT_LT(set.elements[j - 1], set.elements[j]);
          }
          // Without its only element a set of one is empty, and smaller has no entry for that at t
          // = 1, so at() would throw.
          if (t > 1) {
            // Taking element j away must lead to the rank in the layer below. For the set {0, 2,
            // 3} and j = 1 that is {0, 3}, mask 1001, which follows 0011, 0101 and 0110 and so has
            // rank 3.
            EXPECT_EQ(set.without_rank[j], smaller.at(set.mask & ~(SubsetMask{1} << set.elements[j])));
          }
        }
        EXPECT_EQ(rebuilt, set.mask);
        return true;
      });
      EXPECT_EQ(seen.size(), binomial(m, t)) << "m=" << m << " t=" << t;
      smaller = std::move(seen);
    }
  }
}

TEST(SubsetLayers, ARangeOfRanksVisitsItsSliceOfTheLayer) {
  // Threads take a layer by ranges of ranks: each range must start at the
  // right set, with the right ranks of the sets one smaller, and stop at its end.
  for (int m = 1; m <= 9; ++m) {
    for (int t = 1; t <= m; ++t) {
      std::vector<std::pair<SubsetMask, std::vector<std::uint64_t>>> whole;
      for_each_subset(m, t, [&](const LayerSubset& set) {
        whole.emplace_back(set.mask, std::vector<std::uint64_t>(set.without_rank.begin(), set.without_rank.end()));
        return true;
      });
      const std::uint64_t sets = binomial(m, t);
      // first may equal sets: the range is then empty, which for_each_subset must accept, but no
      // set has that rank, so subset_of_rank is not asked.
      for (std::uint64_t first = 0; first <= sets; ++first) {
        if (first < sets) {
          EXPECT_EQ(subset_of_rank(m, t, first), whole[first].first);
        }
        for (const std::uint64_t end : {first, std::min(first + 1, sets), std::min(first + 5, sets), sets}) {
          std::uint64_t expected_rank = first;
          for_each_subset(m, t, first, end, [&](const LayerSubset& set) {
            EXPECT_EQ(set.rank, expected_rank);
            EXPECT_EQ(set.mask, whole[expected_rank].first);
            EXPECT_EQ(std::vector<std::uint64_t>(set.without_rank.begin(), set.without_rank.end()),
                      whole[expected_rank].second);
            ++expected_rank;
            return true;
          });
          EXPECT_EQ(expected_rank, end) << "m=" << m << " t=" << t << " from " << first;
        }
      }
    }
  }
}

// The visitor returns false on its fifth call, well before the 20 sets of C(6, 3) run out. The
// count staying at 5 shows that no visit follows, and the walk's own result tells a stopped walk
// from a complete one.
TEST(SubsetLayers, StopsWhenTheVisitorSaysSo) {
  int visits = 0;
  EXPECT_FALSE(for_each_subset(6, 3, [&](const LayerSubset&) { return ++visits < 5; }));
  EXPECT_EQ(visits, 5);
  EXPECT_TRUE(for_each_subset(6, 3, [](const LayerSubset&) { return true; }));
  visits = 0;
  EXPECT_FALSE(for_each_state(6, 3, [&](const LayerState&) { return ++visits < 7; }));
  EXPECT_EQ(visits, 7);
  EXPECT_TRUE(for_each_state(6, 3, [](const LayerState&) { return true; }));
}

TEST(SubsetLayers, StatesComeInIndexOrderWithTheirWaysIn) {
  struct Case {
    std::string name;
    SubsetMask from;  // the nodes the ways in may come from
  };
  const std::vector<Case> cases = {
      {"from every node", ~SubsetMask{0}},
      {"from no node", 0},
      {"from the even nodes", 0x5555'5555'5555'5555},
      {"from a scattered few", 0b1011'0010'1001},
  };
  for (const Case& row : cases) {
    for (int m = 1; m <= 8; ++m) {
      std::map<SubsetMask, std::uint64_t> smaller;  // rank of every (t-1)-subset, by mask
      for (int t = 1; t <= m; ++t) {
        std::map<SubsetMask, std::uint64_t> ranks;
        for_each_subset(m, t, [&](const LayerSubset& set) {
          ranks[set.mask] = set.rank;
          return true;
        });
        std::size_t visits = 0;
        for_each_state(m, t, [&](const LayerState& state) {
          const SubsetMask rest = state.set.mask & ~(SubsetMask{1} << state.node);
          EXPECT_EQ(state.index, visits++) << row.name;
          EXPECT_EQ(state.index, state_index(state.set.rank, t, state.position)) << row.name;
          EXPECT_EQ(state.node, state.set.elements[static_cast<std::size_t>(state.position)]) << row.name;
          // Ways in lead from the states of the set without this node, whose first index is
          // smaller_base; for t = 1 that set is empty and the base is 0.
          EXPECT_EQ(state.smaller_base, t == 1 ? 0 : state_index(smaller.at(rest), t - 1, 0)) << row.name;
          std::vector<std::pair<int, std::size_t>> expected;
          for (int v = 0; v < m; ++v) {
            if (holds(rest & row.from, v)) {
              // The position counts all elements of rest below v, also those that row.from leaves
              // out. With rest {1, 4, 6} and v = 4 one element lies below, so the way comes from
              // smaller_base + 1.
              const int position = std::popcount(rest & ((SubsetMask{1} << v) - 1));
              expected.emplace_back(v, state.smaller_base + static_cast<std::size_t>(position));
            }
          }
          std::vector<std::pair<int, std::size_t>> ways;
          state.for_each_way_in(row.from, [&](int v, std::size_t from) { ways.emplace_back(v, from); });
          EXPECT_EQ(ways, expected) << row.name << ", m=" << m << " t=" << t << " state " << state.index;
          return true;
        });
        EXPECT_EQ(visits, layer_states(m, t)) << "m=" << m << " t=" << t;
        smaller = std::move(ranks);
      }
    }
  }
}

}  // namespace

}  // namespace priced_routes
