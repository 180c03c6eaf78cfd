// How many residue moduli the frontier counter counts in: the fewest j of
// kResidueModuli (wide_count.h) whose product exceeds a bound on the priced
// count, so that the residues combined by the Chinese remainder theorem
// give the count itself.
//
// The bound: the non-backtracking walks from node 1 to n (ending at n on
// arriving, never returning to node 1) of every length up to the nodes with
// edges less one, each weighted by its length; every route is such a walk,
// and is priced as many ways as it has edges. Counted in doubles, arc by
// arc, in O(nodes * edges * degree).
#pragma once

#include <cstddef>

#include "model/route_graph.h"

namespace priced_routes {

// The bound above, for the route graph `graph`.
double priced_route_bound(const RouteGraph& graph);

// The moduli that carry a count of at most `bound`: 1 to kResidueModuli.size().
std::size_t moduli_for_bound(double bound);

}  // namespace priced_routes
