// Node-set counter: the number of priced routes by inclusion and exclusion
// over sets of inner nodes, for dense networks past the subset engine's
// memory. It counts only; the k-th cost needs another engine.
//
// Let the M inner nodes be those of prepared_network.h. A walk from node 1
// to n through j inner nodes (1, v_1, ..., v_j, n with every v_i inner, any
// of them repeated) is a route exactly when its j inner nodes are distinct,
// that is when the set of nodes it visits has j members. Let W_j(S) be the
// walks of j inner nodes that stay inside a set S. The walks that visit
// exactly the nodes of T are sum over S in T of (-1)^(|T|-|S|) W_j(S), so
// the routes of j inner nodes, summed over every T of j members, are
//
//   R_j = sum over S of (-1)^(j-|S|) C(M-|S|, j-|S|) W_j(S)
//
// (each S lies in C(M-|S|, j-|S|) sets T of j members), and the priced
// routes sum_j (j+1) R_j. With j = M this is the usual inclusion and
// exclusion for Hamiltonian paths. W_j(S) = a^T A_S^(j-1) b, with A_S the
// adjacency among the nodes of S and b, a the nodes of S joined to 1 and n,
// so the whole share of one set is a^T p_s(A_S) b for a polynomial p_s whose
// coefficients depend only on s = |S|: Horner's rule makes it M - 1
// products y <- A_S y + c b, additions alone, and one vector of counts.
//
// Exact through wrapping: the count is worked out modulo 2^64 and, when a
// bound on it says more is needed, again modulo primes, one pass over the
// sets each, and the residues joined by the Chinese remainder theorem
// (wide_count.h). The bound: at most M!/(M-j)! routes of j inner nodes, and
// no more than the prefixes of j inner nodes, the nodes at depth j of the
// tree of prefixes. Its root has d_1 children (the inner neighbours of 1),
// a node at depth 1 ending in v at most D(v) (its inner degree), deeper
// ones at most D(v) - 1 (less the node before), and a tree has at most as
// many nodes at depth j as the largest product of children along a path:
// d_1 max(2 P_(j-1), P_(j-2)), with P_i the product of the i largest of
// D - 1 (the first factor D(v_1) is at most 2 (D(v_1) - 1) unless it is 1).
// The primes are the largest whose sums fit their lanes (pass_plan in the
// source): a random network of 26 nodes and degree 8 needs the word and a
// prime in 16-bit lanes, one of 30 nodes and degree 8 the word and a prime
// in 32-bit lanes, a complete one of 31 nodes the word and two of those.
//
// Vectorised over sets: a batch is one set H of the other nodes with every
// subset of a group of the g lowest-degree inner nodes, one lane each, in
// four 64-byte vectors per node (32 lanes of 64 bits, or 64 of 32 or 128 of
// 16 bits for a prime: g = 5, 6 or 7), so that four chains of additions run
// at once. A vector is one AVX-512 register where the processor has it
// (chosen when run; sanitizer builds always take the portable copy, which
// GCC and clang split into narrower registers). A lane's count of a group
// node it lacks is masked to zero; lanes for group nodes past M stand for
// no set and stay zero. One vector per node instead of four takes 1.6 to
// 1.7 times as long, eight about as long as four.
// Batches are shared by threads in chunks, the items of one ThreadTeam
// (kit/thread_team.h) per pass; each thread keeps its own residue and they
// are added at the end, so the count does not depend on the threads. What a
// thread throws reaches the caller.
//
// Time: per pass 2^M / lanes batches, each M - 1 products over the edges
// among its nodes (a quarter of the inner edges on average, more for the
// group) plus a reduction per node and product for primes: on 15 shared
// cores 0.7 s for 24 inner nodes of degree 8 (two passes), 16 s for 28.
// Memory: about 64 KB per thread, on its stack, and a table of (M+1)^2
// coefficients of 256 bytes; nothing grows with the sets. Declines past
// `max_inner_nodes`, when the primes below the ceiling run out, or once the
// deadline has passed (looked at between chunks of at most 2^14 batches).
// The estimate's rates are kNodeSetRates (rates.h). Tested in
// tests/subsets/node_set_counter_test.cpp and by the engine suite as a
// counter.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/progress.h"
#include "model/prepared_network.h"
#include "model/wide_count.h"
#include "subsets/node_set_kernels.h"
#include "subsets/rates.h"

namespace priced_routes {

// Past this many inner nodes the counter always declines: 2^40 sets of a
// network of degree 6 take some 16 hours on 15 cores.
inline constexpr int kMaxNodeSetInnerNodes = 40;

struct NodeSetOptions {
  unsigned threads = 0;                                 // 0: usable_cpus()
  int max_inner_nodes = kMaxNodeSetInnerNodes;          // declines past this (taken as at most the constant)
  const Deadline* deadline = nullptr;                   // declines once passed
  bool wrap_word = true;                                // a residue modulo 2^64 where it saves time; false: primes alone
  std::uint32_t prime_ceiling = std::uint32_t{1} << 31; // primes below this, and below what their lanes allow
  ProgressSink* progress = nullptr;                     // hears the share of the batches done, from the caller's thread
  NodeSetKernel kernel = NodeSetKernel::automatic;      // the copy of the kernel (node_set_kernels.h); one that runs here
};

// One pass over the sets: lanes of 64 bits modulo 2^64 (modulus 0), or of
// 32 or 16 bits modulo a prime below 2^(bits - steps), so that sums fit.
struct NodeSetPass {
  int lane_bits = 64;
  std::uint64_t modulus = 0;
};

// The passes node_set_count makes with `options`, or none past
// kMaxNodeSetInnerNodes or when the primes run out.
std::optional<std::vector<NodeSetPass>> node_set_passes(const PreparedNetwork& network, const NodeSetOptions& options = {});

// The number of priced routes, or none past the limits or the deadline.
std::optional<WideCount> node_set_count(const PreparedNetwork& network, const NodeSetOptions& options = {});

// The work units of one pass over M inner nodes joined by `inner_edges`
// edges: 2^M sets, M - 1 products each over a quarter of the edges, both
// ways, and half the nodes.
double node_set_work(int inner_nodes, int inner_edges);

// The seconds and bytes of node_set_count with the default options on
// `threads` threads, at kNodeSetRates, or kCannot past kMaxNodeSetInnerNodes.
Estimate node_set_estimate(const PreparedNetwork& network, unsigned threads);

}  // namespace priced_routes
