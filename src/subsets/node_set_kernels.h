// Node-set kernels: the inner loop of the node-set counter
// (node_set_counter.h), one pass's share of the sets of a range of batches,
// in copies for the vector units processors have.
//
// A batch is one set H of the non-group inner nodes with every subset of
// the group, one lane each: kBatchBytes of lanes per node (32 sets modulo
// 2^64, 64 modulo a prime in 32-bit lanes, 128 in 16-bit lanes). Every copy
// runs the same template over the same batches and lanes, so they agree to
// the bit; they differ in the width of a register (64, 32 or 16 bytes) and
// so in how many registers a node's counts take. The lanes of a batch are
// worked in tiles of up to eight registers, as many chains of additions at
// once, through the whole of Horner's rule: one tile of four registers with
// AVX-512, one of eight with AVX2, two of eight in the portable copy (which
// GCC and clang give SSE2 on x86-64, NEON on ARM; 2.6 times slower than
// AVX2 on the word, 3 to 4 on primes). A prime pass keeps every count below
// the prime by `reduce_steps` conditional subtractions of 2^i p, each an
// unsigned minimum of x and x - 2^i p, in a register after each node's sum.
//
// Per batch: M - 1 products, each over the present nodes and the edges
// among them, a register addition per edge both ways and register of a
// tile, and a register stored per node; the counts of a batch (two buffers
// of kBatchBytes per node) and its coefficients stay in the first-level
// cache. With AVX2 the additions, each reading its register of counts from
// that cache, run at about one a cycle, which is what a product takes: its
// time follows the additions (lists padded to the most terms of a batch
// took 1.6 times as long), not the branches of lists of varying lengths
// (runs of nodes with as many terms, unrolled, took longer). Tested in
// tests/subsets/node_set_counter_test.cpp, every copy this processor runs
// against the others and against the subset engine.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/network.h"
#include "model/route_graph.h"

namespace priced_routes {

// The copies of the kernel. `automatic` is the fastest this processor runs.
enum class NodeSetKernel { automatic, portable, avx2, avx512 };

// Whether this processor (and build) runs `kernel`; automatic always.
bool kernel_runs_here(NodeSetKernel kernel);
// The fastest copy this processor runs: never automatic.
NodeSetKernel fastest_kernel_here();

inline constexpr int kMostInner = kMaxNode - 2;
using InnerSet = std::uint64_t;  // bit i: inner node i in the counter's own order

// The inner nodes and how they join, in the counter's order: by degree
// among the inner nodes, fewest first, so that the group (present in every
// batch) brings the fewest edges.
struct InnerGraph {
  int size = 0;                                  // M
  std::array<InnerSet, kMostInner> adjacent{};   // inner neighbours of each inner node
  InnerSet from_start = 0;                       // inner neighbours of node 1
  InnerSet to_target = 0;                        // inner neighbours of n
  bool direct = false;                           // the edge 1-n
  int edges = 0;                                 // edges among inner nodes
};

InnerGraph inner_graph(const RouteGraph& graph);

// How many halvings bring the sums of a prime pass below the prime: a
// node's sum has its inner degree plus one terms, each below the prime, and
// the share of a set one per node joined to n; the sums are below 2^steps
// times the prime.
int reduce_steps(const InnerGraph& inner);

// The lanes of one node in one batch, in bytes, whatever the copy.
inline constexpr std::size_t kBatchBytes = 256;

// Everything a pass shares between its threads; read only while they run.
// Lanes are stored as plain elements: the vectors live only inside the
// kernel, whose copies align them alike.
template <class Element>
struct Pass {
  static constexpr int kLanes = static_cast<int>(kBatchBytes / sizeof(Element));
  static constexpr int kGroup = std::countr_zero(static_cast<unsigned>(kLanes));

  const InnerGraph* inner = nullptr;
  std::uint64_t modulus = 0;  // 0: 2^64
  int group = 0;              // inner nodes 0..group-1 are the group, the rest the batch's H
  std::uint64_t batches = 0;  // 2^(M - group)
  std::array<std::array<Element, at(kLanes)>, at(kGroup)> group_mask{};  // all ones in the lanes holding each group node
  std::vector<Element> coefficients;  // [(h (M+1) + j) kLanes + l]: that of W_j for |S| = h + |l|
  int reduce_steps = 0;               // sums below 2^steps * modulus are brought below the modulus
};

// A pass modulo `modulus` (0: 2^64) in lanes of Element: 64 bits for the
// word, 32 or 16 for a prime below 2^(bits - reduce_steps).
template <class Element>
Pass<Element> make_pass(const InnerGraph& inner, std::uint64_t modulus);

// The residue of the sets of batches [first, end) of `pass`, added into
// `total` (kLanes elements, each kept below the modulus of a prime pass),
// by the copy `kernel` (automatic: the fastest here; one this processor
// runs).
template <class Element>
void count_batches(NodeSetKernel kernel, const Pass<Element>& pass, std::uint64_t first, std::uint64_t end,
                   Element* total);

}  // namespace priced_routes
