// igraph-routes: the question answered the way a user of a general graph
// library would: igraph lists every simple path from node 1 to node n
// (igraph_get_all_simple_paths), each path is priced once per edge, and the
// costs are sorted. Reads the program's input, prints its two lines.
//
// A yardstick for bench/compare.py, built only where igraph is installed and no
// part of the program or its tests. Time grows with the number of simple
// paths; memory holds every path's nodes at once, then one cost per priced
// route. igraph's default error handler aborts on failure (out of memory).
#include <igraph.h>

#include <optional>
#include <vector>

#include "app/filter.h"
#include "model/definition.h"

namespace priced_routes {

namespace {

// Node i of the network is vertex i - 1 of the igraph graph.
std::vector<Cost> priced_route_costs(const Network& network) {
  std::vector<Cost> costs;
  const int n = network.n;
  if (n < 2) return costs;
  auto weight = [&](igraph_integer_t a, igraph_integer_t b) {
    return network.weight[static_cast<std::size_t>(a + 1)][static_cast<std::size_t>(b + 1)];
  };

  igraph_vector_int_t edges;
  igraph_vector_int_init(&edges, 0);
  for (igraph_integer_t a = 0; a < n; ++a) {
    for (igraph_integer_t b = a + 1; b < n; ++b) {
      if (weight(a, b) <= 0) continue;
      igraph_vector_int_push_back(&edges, a);
      igraph_vector_int_push_back(&edges, b);
    }
  }
  igraph_t graph;
  igraph_create(&graph, &edges, n, IGRAPH_UNDIRECTED);

  // Every path's vertices, each path closed by -1.
  igraph_vector_int_t paths;
  igraph_vector_int_init(&paths, 0);
  igraph_get_all_simple_paths(&graph, &paths, 0, igraph_vss_1(n - 1), -1, IGRAPH_ALL);

  const igraph_integer_t size = igraph_vector_int_size(&paths);
  std::vector<Weight> path_weights;
  for (igraph_integer_t start = 0; start < size;) {
    path_weights.clear();
    Cost sum = 0;
    igraph_integer_t at = start;
    for (; VECTOR(paths)[at + 1] != -1; ++at) {
      path_weights.push_back(weight(VECTOR(paths)[at], VECTOR(paths)[at + 1]));
      sum += path_weights.back();
    }
    for (const Weight w : path_weights) costs.push_back(sum - (w - w / 2));
    start = at + 2;
  }

  igraph_vector_int_destroy(&paths);
  igraph_destroy(&graph);
  igraph_vector_int_destroy(&edges);
  return costs;
}

}  // namespace

}  // namespace priced_routes

int main() {
  using namespace priced_routes;
  return run_filter("igraph-routes", [](const Network& network) -> std::optional<Answer> {
    std::vector<Cost> costs = priced_route_costs(network);
    return rank_costs(costs, network.k);
  });
}
