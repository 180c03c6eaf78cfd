// The cut into prefixes and one walker's walk below them, against the
// definition: for cuts from below the cheapest cost to above the dearest and
// for one to thousands of prefixes wanted, the walks below the prefixes meet
// every priced cost at or below the cut exactly once, each in its bucket of
// the window. A bound that cut too much (one that avoids the nodes behind, or
// the inner one that makes a way on a leaf), a leaf counted twice or lost, a
// cut that lost or doubled a subtree, or a tally in the wrong bucket each
// shows here. And the pieces of a prefix that one walker hands another,
// against the walk alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "definition_costs.h"
#include "model/prepared_network.h"
#include "network_generator.h"
#include "walk/completion_bounds.h"
#include "walk/pass_terms.h"
#include "walk/route_prefixes.h"
#include "walk/route_walker.h"

namespace priced_routes {

namespace {

// The tallies of one walker over every prefix in turn.
Tallies walk_all(const RouteBounds& bounds, const Pass& pass, const std::vector<Prefix>& prefixes) {
  PassState state;
  Walker walker(bounds, pass, state, nullptr, kNoLimit);
  for (const Prefix& prefix : prefixes) walker.walk(prefix);
  return walker.take_tallies();
}

TEST(RoutePrefixes, TheirWalksMeetEveryCostAtOrBelowTheCutOnce) {
  const std::vector<NetworkRecipe> recipes = {
      {.family = NetworkFamily::complete, .rows = 7, .max_weight = 1000, .seed = 1},  // dense: cut by room
      {.family = NetworkFamily::grid, .rows = 3, .columns = 4, .max_weight = 1000, .seed = 2, .relabel = true},
      {.family = NetworkFamily::king_grid, .rows = 3, .columns = 3, .max_weight = 9, .seed = 3},  // ties
      {.family = NetworkFamily::random, .rows = 14, .edges = 24, .max_weight = 2147483647, .seed = 4},
      // Leaves counted at their parent: every inner node is next to both
      // ends, so below low cuts every way on is a leaf, below high ones none.
      {.family = NetworkFamily::multipartite, .parts = {1, 6, 1}, .max_weight = 1000, .seed = 5},
      {.family = NetworkFamily::hub_grid, .rows = 2, .columns = 4, .max_weight = 50, .seed = 6},  // one node next to all
      // One route, whose one leaf is the node before the target; and no inner node at all.
      {.family = NetworkFamily::grid, .rows = 1, .columns = 6, .max_weight = 1000, .seed = 7},
      {.family = NetworkFamily::grid, .rows = 1, .columns = 2, .max_weight = 1000, .seed = 8},
  };
  for (const NetworkRecipe& recipe : recipes) {
    const Network network = generate_network(recipe);
    const std::vector<Cost> costs = definition_costs(network);
    ASSERT_FALSE(costs.empty()) << recipe_name(recipe);
    const PreparedNetwork prepared(network);
    RouteBounds loose(prepared.graph());
    RouteBounds bounds(prepared.graph());
    bounds.tighten();
    const Cost above_all = heaviest_route_bound(prepared.graph());
    ASSERT_GT(above_all, costs.back()) << recipe_name(recipe);
    for (const Cost cut : {kNoRoute, costs.front() - 1, costs.front(), costs[costs.size() / 3], costs.back()}) {
      // The window the walk cuts at: the cut, or above every cost when there is none.
      const Pass pass{Tally::histogram, split_window(0, cut == kNoRoute ? above_all : cut, 5), true};
      std::vector<std::uint64_t> expected(pass.window.buckets(), 0);
      std::uint64_t at_most_cut = 0;
      for (const Cost cost : costs) {
        if (cost > pass.window.hi) continue;
        ++expected[static_cast<std::size_t>(cost >> pass.window.shift)];
        ++at_most_cut;
      }
      for (const std::size_t wanted : {std::size_t{1}, std::size_t{5}, std::size_t{300}, kPrefixTarget}) {
        const std::vector<Prefix> prefixes = split_routes(bounds, wanted, cut);
        if (at_most_cut == 0) {
          EXPECT_TRUE(prefixes.empty()) << recipe_name(recipe) << ", cut " << cut << ", " << wanted << " wanted";
          continue;
        }
        // The walk's bounds from the distances to the target alone, and tightened.
        for (const RouteBounds* walked : {&loose, &bounds}) {
          const std::string name = recipe_name(recipe) + (walked->tight ? ", tight" : ", loose") + ", cut " +
                                   std::to_string(cut) + ", " + std::to_string(wanted) + " wanted";
          const Tallies tallies = walk_all(*walked, pass, prefixes);
          EXPECT_EQ(tallies.below, 0u) << name;
          EXPECT_EQ(tallies.within, at_most_cut) << name;
          EXPECT_EQ(tallies.histogram, expected) << name;
          if (cut == kNoRoute) {
            EXPECT_EQ(tallies.count, costs.size()) << name;
          }
        }
      }
    }
  }
}

// A walker that hands out pieces of its prefix to another that waits for
// them, on two threads: between them they meet every cost that the walk
// alone meets, once each, in its bucket. The giver's first look, 4096
// steps in, finds the taker waiting, so pieces are handed out at least then;
// a piece lost, walked twice, or begun with the wrong route shows here.
TEST(RoutePrefixes, PiecesHandedOutAreWalkedOnceBetweenTheWalkers) {
  const PreparedNetwork prepared(
      generate_network({.family = NetworkFamily::complete, .rows = 10, .max_weight = 1000, .seed = 9}));
  RouteBounds bounds(prepared.graph());
  bounds.tighten();  // the leaves too
  const Cost above_all = heaviest_route_bound(prepared.graph());
  for (const Cost cut : {above_all, above_all / 4}) {
    const Pass pass{Tally::histogram, split_window(0, cut, 6), true};
    const Tallies alone = walk_all(bounds, pass, {Prefix::root()});
    PassState state;
    PieceExchange pieces;
    Walker giver(bounds, pass, state, nullptr, kNoLimit);
    Walker taker(bounds, pass, state, nullptr, kNoLimit);
    giver.hand_out_to(&pieces);
    taker.hand_out_to(&pieces);
    pieces.begin();
    pieces.begin();
    std::thread helper([&] {
      for (Prefix piece; pieces.take(piece);) taker.walk(piece, true);
    });
    while (!pieces.wanted()) std::this_thread::yield();
    giver.walk(Prefix::root(), true);
    for (Prefix piece; pieces.take(piece);) giver.walk(piece, true);
    helper.join();
    EXPECT_GT(giver.tallies.pieces, 0u) << "cut " << cut;
    Tallies both = giver.take_tallies();
    Tallies part = taker.take_tallies();
    add_tallies(both, part);
    EXPECT_EQ(both.count, alone.count) << "cut " << cut;
    EXPECT_EQ(both.below, alone.below) << "cut " << cut;
    EXPECT_EQ(both.within, alone.within) << "cut " << cut;
    EXPECT_EQ(both.histogram, alone.histogram) << "cut " << cut;
  }
}

}  // namespace

}  // namespace priced_routes
