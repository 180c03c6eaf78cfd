// PreparedNetwork: what the engines and the program's choice read of one
// network, made once and handed on to each of them.
//
//   graph         the route graph cut to its route blocks (route_blocks.h):
//                 every engine walks only edges that lie on some route;
//   inner_nodes   the nodes of those blocks other than 1 and n, which the
//                 subset engine's work grows with;
//   frontier_plan the frontier engine's order of the edges (frontier_plan.h),
//                 made on first use: about 7 ms at 49 nodes, which a network
//                 that listing answers at once never needs.
//
// The rank k is not part of it: it is the question asked of the network, and
// the program's choice asks one network more than one (a count first).
// Tested through the engines and in tests/choice/solver_test.cpp.
#pragma once

#include <optional>

#include "model/frontier_plan.h"
#include "model/network.h"
#include "model/route_graph.h"

namespace priced_routes {

class PreparedNetwork {
 public:
  explicit PreparedNetwork(const Network& network);

  const RouteGraph& graph() const { return graph_; }
  int edges_read() const { return edges_read_; }  // the usable edges among nodes 1..n, before the cut
  int inner_nodes() const { return inner_nodes_; }
  const FrontierPlan& frontier_plan() const;

 private:
  RouteGraph graph_;
  int edges_read_ = 0;
  int inner_nodes_ = 0;
  mutable std::optional<FrontierPlan> plan_;  // made by the first frontier_plan()
};

}  // namespace priced_routes
