#include "subsets/node_set_kernels.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

namespace priced_routes {

InnerGraph inner_graph(const RouteGraph& graph) {
  std::vector<int> nodes;
  for (int x = 2; x < graph.n; ++x) {
    if (graph.neighbours[at(x)] != 0) nodes.push_back(x);
  }
  const NodeSet inner_mask = std::accumulate(nodes.begin(), nodes.end(), NodeSet{0},
                                             [](NodeSet mask, int x) { return mask | node_bit(x); });
  auto inner_degree = [&](int x) { return std::popcount(graph.neighbours[at(x)] & inner_mask); };
  std::stable_sort(nodes.begin(), nodes.end(), [&](int x, int y) { return inner_degree(x) < inner_degree(y); });
  InnerGraph inner;
  inner.size = static_cast<int>(nodes.size());
  inner.direct = graph.n >= 2 && graph.has_edge(1, graph.n);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const InnerSet bit = InnerSet{1} << i;
    if (graph.has_edge(1, nodes[i])) inner.from_start |= bit;
    if (graph.has_edge(nodes[i], graph.n)) inner.to_target |= bit;
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      if (graph.has_edge(nodes[i], nodes[j])) inner.adjacent[i] |= InnerSet{1} << j;
    }
    inner.edges += std::popcount(inner.adjacent[i]);
  }
  inner.edges /= 2;
  return inner;
}

int reduce_steps(const InnerGraph& inner) {
  int most_terms = std::popcount(inner.to_target);
  for (int v = 0; v < inner.size; ++v) most_terms = std::max(most_terms, std::popcount(inner.adjacent[at(v)]) + 1);
  int steps = 0;
  while ((1 << steps) < most_terms) ++steps;
  return std::max(steps, 1);  // the sum of two residues needs one
}

namespace {

// The element of c_{s,j} = (-1)^(j-s) C(M-s, j-s) (j+1) modulo the pass's modulus.
std::uint64_t coefficient(int m, int s, int j, std::uint64_t modulus) {
  if (j < s) return 0;
  std::uint64_t binomial = 1;  // C(M-s, j-s) exactly: at most C(47, 23) < 2^44
  for (int i = 1; i <= j - s; ++i) binomial = binomial * static_cast<std::uint64_t>(m - s - i + 1) / static_cast<std::uint64_t>(i);
  std::uint64_t value = binomial * static_cast<std::uint64_t>(j + 1);
  const bool negative = (j - s) % 2 != 0;
  if (modulus == 0) return negative ? 0 - value : value;
  value %= modulus;
  return negative && value != 0 ? modulus - value : value;
}

// One register of `kBytes` bytes of Element lanes.
template <class Element, std::size_t kBytes>
struct Register {
  __extension__ typedef Element Vector __attribute__((vector_size(kBytes)));
};

// Brings each lane of `sums`, below 2^steps times the prime, below the
// prime: for i = steps-1 down to 0 the lane becomes min(x, x - 2^i p),
// which is x - 2^i p where that does not wrap and x where it does.
template <class Vector, std::size_t kCount>
[[gnu::always_inline]] inline void reduce(std::array<Vector, kCount>& sums, const Vector* multiple, int steps) {
  for (int i = steps - 1; i >= 0; --i) {
    for (Vector& sum : sums) {
      const Vector less = sum - multiple[i];
      sum = less < sum ? less : sum;
    }
  }
}

// The kernel: count_batches in registers of kRegisterBytes, inlined into
// each copy below, which gives it the instructions of its processors.
template <class Element, std::size_t kRegisterBytes>
[[gnu::always_inline]] inline void count_in_registers(const Pass<Element>& pass, std::uint64_t first, std::uint64_t end,
                                                      Element* total) {
  using Vector = typename Register<Element, kRegisterBytes>::Vector;
  constexpr bool kPrime = sizeof(Element) < 8;
  constexpr int kRegisters = static_cast<int>(kBatchBytes / kRegisterBytes);  // per node of a batch
  constexpr int kChains = std::min(kRegisters, 8);  // registers of sums at once: a tile
  static_assert(kRegisters % kChains == 0);
  constexpr int kRegisterLanes = static_cast<int>(kRegisterBytes / sizeof(Element));
  using Lanes = std::array<Vector, at(kRegisters)>;  // the counts of one node in every set of the batch
  const InnerGraph& inner = *pass.inner;
  const int m = inner.size;
  const int group = pass.group;
  std::array<Vector, 16> multiple{};  // 2^i times the prime in every lane
  for (int i = 0; kPrime && i < pass.reduce_steps; ++i) {
    for (int lane = 0; lane < kRegisterLanes; ++lane) multiple[at(i)][lane] = static_cast<Element>(pass.modulus << i);
  }
  const InnerSet group_bits = (InnerSet{1} << group) - 1;

  // The counts before and after a product, apart by a number of bytes that is
  // no multiple of 256, so that no count loaded shares its place within 4 KB
  // (which the processor takes for the same until it knows) with one just stored.
  struct Buffers {
    std::array<Lanes, kMostInner> before;
    std::array<std::byte, 128> gap;
    std::array<Lanes, kMostInner> after;
  } buffers;
  std::array<Lanes, Pass<Element>::kGroup> mask{};  // of the group nodes, the first in the compact order
  for (int v = 0; v < group; ++v) std::memcpy(&mask[at(v)], pass.group_mask[at(v)].data(), sizeof(Lanes));
  std::array<Lanes, kMostInner + 1> c{};  // the coefficients of the batch's |H|, by j
  std::array<int, kMostInner> place{};    // compact index of each inner node present
  std::array<std::uint8_t, kMostInner * kMostInner> neighbour{};
  std::array<int, kMostInner + 1> start{};
  std::array<bool, kMostInner> from_start{};
  Lanes sum_of_sets;
  std::memcpy(&sum_of_sets, total, sizeof(Lanes));
  for (std::uint64_t batch = first; batch < end; ++batch) {
    const InnerSet present = group_bits | (batch << group);
    int size = 0;
    for (InnerSet rest = present; rest != 0; rest &= rest - 1) place[at(std::countr_zero(rest))] = size++;
    int edges = 0;
    InnerSet ends = 0;  // compact indices joined to n
    for (InnerSet rest = present; rest != 0; rest &= rest - 1) {
      const int v = std::countr_zero(rest);
      const int i = place[at(v)];
      start[at(i)] = edges;
      for (InnerSet near = inner.adjacent[at(v)] & present; near != 0; near &= near - 1) {
        neighbour[at(edges++)] = static_cast<std::uint8_t>(place[at(std::countr_zero(near))]);
      }
      from_start[at(i)] = (inner.from_start >> v) & 1;
      if ((inner.to_target >> v) & 1) ends |= InnerSet{1} << i;
    }
    start[at(size)] = edges;
    std::memcpy(c.data(), &pass.coefficients[at(std::popcount(batch) * (m + 1) * Pass<Element>::kLanes)],
                sizeof(Lanes) * at(m + 1));

    // One tile of registers at a time through the whole of Horner's rule.
    for (int tile = 0; tile < kRegisters; tile += kChains) {
      std::array<Lanes, kMostInner>* y = &buffers.before;
      std::array<Lanes, kMostInner>* next = &buffers.after;
      for (int i = 0; i < size; ++i) {
        for (int w = tile; w < tile + kChains; ++w) {
          Vector value = from_start[at(i)] ? c[at(m)][at(w)] : Vector{};
          if (i < group) value &= mask[at(i)][at(w)];
          (*y)[at(i)][at(w)] = value;
        }
      }
      for (int j = m - 1; j >= 1; --j) {
        for (int i = 0; i < size; ++i) {
          std::array<Vector, at(kChains)> sum;
          for (int w = 0; w < kChains; ++w) sum[at(w)] = from_start[at(i)] ? c[at(j)][at(tile + w)] : Vector{};
          for (int e = start[at(i)]; e < start[at(i + 1)]; ++e) {
            const Lanes& term = (*y)[neighbour[at(e)]];
            for (int w = 0; w < kChains; ++w) sum[at(w)] += term[at(tile + w)];
          }
          if constexpr (kPrime) reduce(sum, multiple.data(), pass.reduce_steps);
          for (int w = 0; w < kChains; ++w) {
            if (i < group) sum[at(w)] &= mask[at(i)][at(tile + w)];
            (*next)[at(i)][at(tile + w)] = sum[at(w)];
          }
        }
        std::swap(y, next);
      }
      std::array<Vector, at(kChains)> share{};
      for (InnerSet rest = ends; rest != 0; rest &= rest - 1) {
        for (int w = 0; w < kChains; ++w) share[at(w)] += (*y)[at(std::countr_zero(rest))][at(tile + w)];
      }
      if constexpr (kPrime) reduce(share, multiple.data(), pass.reduce_steps);
      for (int w = 0; w < kChains; ++w) share[at(w)] += sum_of_sets[at(tile + w)];
      if constexpr (kPrime) reduce(share, multiple.data(), 1);
      for (int w = 0; w < kChains; ++w) sum_of_sets[at(tile + w)] = share[at(w)];
    }
  }
  std::memcpy(total, &sum_of_sets, sizeof(Lanes));
}

#if defined(__x86_64__) || defined(__i386__)
#define PRICED_ROUTES_X86 1
template <class Element>
[[gnu::target("avx512f,avx512bw")]] void count_avx512(const Pass<Element>& pass, std::uint64_t first,
                                                      std::uint64_t end, Element* total) {
  count_in_registers<Element, 64>(pass, first, end, total);
}
template <class Element>
[[gnu::target("avx2")]] void count_avx2(const Pass<Element>& pass, std::uint64_t first, std::uint64_t end,
                                        Element* total) {
  count_in_registers<Element, 32>(pass, first, end, total);
}
#else
#define PRICED_ROUTES_X86 0
#endif
template <class Element>
void count_portable(const Pass<Element>& pass, std::uint64_t first, std::uint64_t end, Element* total) {
  count_in_registers<Element, 16>(pass, first, end, total);
}

}  // namespace

bool kernel_runs_here(NodeSetKernel kernel) {
  switch (kernel) {
    case NodeSetKernel::automatic:
    case NodeSetKernel::portable:
      return true;
#if PRICED_ROUTES_X86
    case NodeSetKernel::avx2:
      return __builtin_cpu_supports("avx2");
    case NodeSetKernel::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    case NodeSetKernel::avx2:
    case NodeSetKernel::avx512:
      return false;
#endif
  }
  return false;
}

NodeSetKernel fastest_kernel_here() {
  static const NodeSetKernel fastest = kernel_runs_here(NodeSetKernel::avx512) ? NodeSetKernel::avx512
                                       : kernel_runs_here(NodeSetKernel::avx2) ? NodeSetKernel::avx2
                                                                               : NodeSetKernel::portable;
  return fastest;
}

template <class Element>
Pass<Element> make_pass(const InnerGraph& inner, std::uint64_t modulus) {
  using P = Pass<Element>;
  P pass;
  pass.inner = &inner;
  pass.modulus = modulus;
  const int m = inner.size;
  pass.group = std::min(P::kGroup, m);
  pass.batches = std::uint64_t{1} << (m - pass.group);
  for (int v = 0; v < pass.group; ++v) {
    for (int lane = 0; lane < P::kLanes; ++lane) pass.group_mask[at(v)][at(lane)] = static_cast<Element>((lane >> v) & 1 ? ~std::uint64_t{0} : 0);
  }
  const int highs = m - pass.group;
  pass.coefficients.assign(at((highs + 1) * (m + 1) * P::kLanes), 0);
  for (int h = 0; h <= highs; ++h) {
    for (int j = 0; j <= m; ++j) {
      for (int lane = 0; lane < P::kLanes; ++lane) {
        // A lane holding a group node past M stands for no set: its counts stay zero.
        if (lane >> pass.group != 0) continue;
        const int s = h + std::popcount(static_cast<unsigned>(lane));
        pass.coefficients[at((h * (m + 1) + j) * P::kLanes + lane)] = static_cast<Element>(coefficient(m, s, j, modulus));
      }
    }
  }
  pass.reduce_steps = reduce_steps(inner);
  return pass;
}

template <class Element>
void count_batches(NodeSetKernel kernel, const Pass<Element>& pass, std::uint64_t first, std::uint64_t end,
                   Element* total) {
  if (kernel == NodeSetKernel::automatic) kernel = fastest_kernel_here();
  switch (kernel) {
#if PRICED_ROUTES_X86
    case NodeSetKernel::avx512:
      return count_avx512(pass, first, end, total);
    case NodeSetKernel::avx2:
      return count_avx2(pass, first, end, total);
#endif
    default:
      return count_portable(pass, first, end, total);
  }
}

#define PRICED_ROUTES_NODE_SET_PASS(Element)                                                          \
  template Pass<Element> make_pass<Element>(const InnerGraph&, std::uint64_t);                        \
  template void count_batches<Element>(NodeSetKernel, const Pass<Element>&, std::uint64_t, std::uint64_t, \
                                       Element*);
PRICED_ROUTES_NODE_SET_PASS(std::uint64_t)
PRICED_ROUTES_NODE_SET_PASS(std::uint32_t)
PRICED_ROUTES_NODE_SET_PASS(std::uint16_t)
#undef PRICED_ROUTES_NODE_SET_PASS

}  // namespace priced_routes
