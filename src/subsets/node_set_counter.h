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
// (wide_count.h). The bound takes the most that sum_j (j+1) R_j can be
// under two bounds on the routes. Each R_j is at most M!/(M-j)!, and no
// more than the prefixes of j inner nodes, the nodes at depth j of the
// tree of prefixes. Its root has d_1 children (the inner neighbours of 1),
// a node at depth 1 ending in v at most D(v) (its inner degree), deeper
// ones at most D(v) - 1 (less the node before), and a tree has at most as
// many nodes at depth j as the largest product of children along a path:
// d_1 max(2 P_(j-1), P_(j-2)), with P_i the product of the i largest of
// D - 1 (the first factor D(v_1) is at most 2 (D(v_1) - 1) unless it is 1).
// And all the routes together are at most the permanent of a 0-1 matrix:
// a route 1, v_1, ..., v_j, n is the permutation taking 1 to v_1, ..., v_j
// to n, n back to 1 and every other inner node to itself, a different one
// for each route, whose steps are those of the matrix with a one for x to
// y where x-y is an edge or x = y is inner, or x = n and y = 1 (no other y
// for n, no other x for 1). Bregman's theorem bounds a permanent by the
// product over the rows of (r!)^(1/r), r the ones in the row (so does the
// same product over the columns): about 4.1^M for degree 8 against the
// tree's 7^M, so that a random network of 30 nodes and degree 8 (bound
// 2^62, count 2^51) needs the word alone, one of 26 nodes and degree 16 the
// word and a prime, a complete one of 31 nodes the word and two primes.
// The primes are the largest whose sums fit their lanes (pass_plan in the
// source): 32-bit lanes while much is missing, and a last pass in 16-bit
// lanes (twice the sets a register) when such a prime covers the rest. The
// plan also weighs primes alone against the word by the rates of the
// kernel that runs: a count whose bound one prime in 32-bit lanes covers
// (below about 2^27) takes that prime alone, 0.77 times the word's pass
// with AVX2 (half the word's register additions, and its reductions).
//
// Vectorised over sets: a batch is one set H of the other nodes with every
// subset of a group of the g lowest-degree inner nodes, one lane each, 256
// bytes of lanes per node (32 lanes of 64 bits, or 64 of 32 or 128 of 16
// bits for a prime: g = 5, 6 or 7), worked in copies of the kernel for
// AVX-512, AVX2 and any processor, the fastest chosen when run
// (node_set_kernels.h). A lane's count of a group node it lacks is masked
// to zero; lanes for group nodes past M stand for no set and stay zero.
// Batches are shared by threads in chunks, the items of one ThreadTeam
// (kit/thread_team.h) per pass; each thread keeps its own residue and they
// are added at the end, so the count does not depend on the threads. What a
// thread throws reaches the caller. The caller's thread tells the progress
// sink, if any, the share of all passes' batches done as it takes a chunk.
//
// Spread over the ranks of a Job (kit/job.h, NodeSetOptions::job): each
// rank counts the batches rank_share gives it, on its threads, and the
// ranks' residues of a pass are added by add_up and reduced modulo the
// prime after (below 2^32 each, they add up within a word), so that the
// count does not depend on the ranks either. Rank 0's plan of passes is
// broadcast, as the kernels' rates may differ between machines; a rank
// past its deadline is agreed through any() at the end of each pass. Rank
// 0 tells progress, its own share done.
//
// Time: per pass 2^M / lanes batches, each M - 1 products over the edges
// among its nodes (a quarter of the inner edges on average, more for the
// group) plus reductions per node and product for primes. A register
// addition reads one register of counts, and the kernel does about one a
// cycle per thread: with AVX2 on 15 shared cores (load 8) a random network
// of 28 inner nodes and degree 8 takes 4.5 s, 31 s on 2. Memory: about 64 KB
// per thread, on its stack, and a table of (M+1)^2 coefficients of 256
// bytes; nothing grows with the sets. Declines past `max_inner_nodes`, when
// the primes below the ceiling run out, or once the deadline has passed
// (looked at between chunks of at most 2^14 batches). The estimate's rates
// are kNodeSetRates (rates.h), those of the kernel that runs here. Tested
// in tests/subsets/node_set_counter_test.cpp and by the engine suite as a
// counter.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/deadline.h"
#include "kit/estimate.h"
#include "kit/job.h"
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
  Job* job = nullptr;                                   // the ranks that share the sets; null: this process alone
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

// The seconds and bytes (a rank's) of node_set_count with the default
// options on `threads` threads on each of `ranks` ranks, at the
// kNodeSetRates of the kernel that runs here, or kCannot past
// kMaxNodeSetInnerNodes. Ranks are taken to add whole machines: their sets
// are apart and only a word a pass is joined.
Estimate node_set_estimate(const PreparedNetwork& network, unsigned threads, int ranks = 1);

}  // namespace priced_routes
