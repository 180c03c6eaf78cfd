// The plan of the near-complete counter's frontier programme over one
// component of missing pairs: the order it takes the component's nodes in,
// the pairs each node takes on entering, the frontier slots that leave
// after, and from the plan's width the guess of its states and bytes that
// lets the counter and its estimate decline up front.
//
// The order takes next the node with most neighbours (by missing pairs)
// taken already, fewest not taken on a tie, from one of least degree, so
// that few nodes wait on the frontier (nodes with pairs still to take). A
// node enters at the last slot, takes its pairs to the nodes before it,
// and every node with no pair left then leaves. Time: O(nodes^2 + nodes
// pairs) to plan, no more than a layer of the programme. Tested by
// replaying its steps in tests/symmetry/forest_frontier_test.cpp.
#pragma once

#include <cstddef>
#include <vector>

#include "symmetry/forest_tally.h"
#include "symmetry/near_complete_options.h"

namespace priced_routes {

struct ForestFrontierStep {
  struct Taken {
    int partner = 0;            // the other node of the pair, entered before
    std::size_t partner_slot = 0;  // its slot on the frontier
  };
  int node = 0;                 // the node that enters
  std::size_t slot = 0;         // its slot: the last one
  std::vector<Taken> taken;     // its pairs to nodes before it, in the order of the component's pairs
  std::vector<std::size_t> leaving;  // the slots that then leave, highest first (each as it stands)
};

struct ForestFrontierPlan {
  std::vector<ForestFrontierStep> steps;  // one per node of the component
  int width = 0;  // the most nodes on the frontier at once
  int inner = 0;  // the component's nodes other than 1 and n
};

ForestFrontierPlan forest_frontier_plan(const std::vector<Pair>& pairs, int target);

// A guess at the programme's largest layer: three states per node on the
// frontier, as most are untouched, full or one path's end.
double frontier_states_guess(const ForestFrontierPlan& plan);

// The bytes the programme would hold by that guess: the network's tally
// (of shape `whole`), and two layers of the component's tallies.
double frontier_bytes_guess(const ForestFrontierPlan& plan, TallyShape whole);

// Whether the programme is expected to keep within the options on the
// component of `plan`, and its 64-bit tallies cannot overflow: the count
// declines up front past them rather than after a long run.
bool frontier_within(const std::vector<Pair>& pairs, const ForestFrontierPlan& plan, int target, TallyShape whole,
                     const NearCompleteOptions& options);

}  // namespace priced_routes
