/*
 * Cuts a network to its route blocks once, keeping counts from before and after the cut.
 */
#include "model/prepared_network.h"

#include "model/route_blocks.h"

namespace priced_routes {

PreparedNetwork::PreparedNetwork(const Network& network) {
  const RouteGraph usable = route_graph(network);
  edges_read_ = usable.edge_count();
  graph_ = keep_route_blocks(usable);
  for (int x = 2; x < graph_.n; ++x) inner_nodes_ += graph_.neighbours[at(x)] != 0 ? 1 : 0;
}

const FrontierPlan& PreparedNetwork::frontier_plan() const {
  // The qualified name is needed: the member of the same name hides the free function here.
  if (!plan_) plan_ = priced_routes::frontier_plan(graph_);
  return *plan_;
}

}  // namespace priced_routes
