#include "subsets/node_set_counter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <vector>

#include "kit/thread_team.h"
#include "kit/threads.h"
#include "model/network.h"
#include "model/route_graph.h"
#include "model/uint128.h"

namespace priced_routes {

namespace {


// One register of AVX-512: 8 sets modulo 2^64, or 16 or 32 sets modulo a prime.
constexpr std::size_t kVectorBytes = 64;
__extension__ typedef std::uint64_t WordVector __attribute__((vector_size(kVectorBytes)));
__extension__ typedef std::uint32_t PrimeVector __attribute__((vector_size(kVectorBytes)));
__extension__ typedef std::uint16_t SmallPrimeVector __attribute__((vector_size(kVectorBytes)));

constexpr int kMostInner = kMaxNode - 2;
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

// log2 of a bound on the priced routes (see the header), with a margin
// far above the rounding of doubles.
double count_bound_bits(const InnerGraph& inner) {
  std::vector<double> onward;  // D - 1 for each inner node: its ways on, less the one it came by
  for (int i = 0; i < inner.size; ++i) onward.push_back(std::popcount(inner.adjacent[at(i)]) - 1.0);
  std::sort(onward.begin(), onward.end(), std::greater<>());
  const auto first_step = static_cast<double>(std::popcount(inner.from_start));
  double total = inner.direct ? 1.0 : 0.0;
  double orderings = 1;  // M!/(M-j)!
  double top = 1;        // P_(j-1), the product of the j - 1 largest of D - 1
  double top_before = 1; // P_(j-2)
  for (int j = 1; j <= inner.size; ++j) {
    orderings *= inner.size - j + 1;
    if (j >= 2) {
      top_before = top;
      top *= std::max(onward[at(j - 2)], 0.0);
    }
    const double leaves = j == 1 ? first_step : first_step * std::max(2 * top, top_before);
    total += (j + 1) * std::min(orderings, leaves);
  }
  return std::log2(std::max(total, 1.0)) + 1e-6;
}

bool is_prime(std::uint32_t value) {
  if (value < 2) return false;
  for (std::uint64_t d = 2; d * d <= value; ++d) {
    if (value % d == 0) return false;
  }
  return true;
}

// How many halvings bring the sums of a prime pass below the prime: a
// node's sum has its inner degree plus one terms, each below the prime, and
// the share of a set one per node joined to n; the sums are below 2^steps
// times the prime.
int reduce_steps(const InnerGraph& inner) {
  int most_terms = std::popcount(inner.to_target);
  for (int v = 0; v < inner.size; ++v) most_terms = std::max(most_terms, std::popcount(inner.adjacent[at(v)]) + 1);
  int steps = 0;
  while ((1 << steps) < most_terms) ++steps;
  return std::max(steps, 1);  // the sum of two residues needs one
}

// One pass over the sets: lanes of 64 bits modulo 2^64 (modulus 0), or of
// 32 or 16 bits modulo a prime below 2^(bits - steps), so that sums fit.
struct PassPlan {
  int lane_bits = 64;
  std::uint64_t modulus = 0;
};

// The passes: 2^64 unless told otherwise, then primes until the product of
// the moduli passes the bound, each the largest unused prime below the
// ceiling that its lanes allow: 32-bit lanes while much is missing, and a
// last pass in 16-bit lanes (32 sets a vector, twice as many as 32 bits)
// when such a prime covers the rest. None when the primes run out first.
std::optional<std::vector<PassPlan>> pass_plan(const InnerGraph& inner, const NodeSetOptions& options) {
  const double bound_bits = count_bound_bits(inner);
  const int steps = reduce_steps(inner);
  std::vector<PassPlan> plan;
  double bits = 0;
  if (options.wrap_word) {
    plan.push_back({64, 0});
    bits = 64;
  }
  auto largest_prime_below = [&](int lane_bits) -> std::uint32_t {
    const std::uint64_t ceiling = std::min<std::uint64_t>(options.prime_ceiling, std::uint64_t{1} << (lane_bits - steps));
    for (auto candidate = static_cast<std::uint32_t>(ceiling - 1); candidate >= 2; --candidate) {
      const bool used = std::any_of(plan.begin(), plan.end(), [&](const PassPlan& pass) { return pass.modulus == candidate; });
      if (!used && is_prime(candidate)) return candidate;
    }
    return 0;
  };
  while (bits < bound_bits) {
    const std::uint32_t small = largest_prime_below(16);
    if (small != 0 && bits + std::log2(small) >= bound_bits) {
      plan.push_back({16, small});
      break;
    }
    const std::uint32_t large = largest_prime_below(32);
    if (large == 0) return std::nullopt;
    plan.push_back({32, large});
    bits += std::log2(large);
  }
  return plan;
}

// Everything a pass shares between its threads; read only while they run.
// Lanes are stored as plain elements: the vectors live only inside the
// kernel, whose copies for AVX-512 and for any processor align them alike.
template <class Element>
struct Pass {
  static constexpr int kVectors = 4;  // vectors per node of a batch: four chains of additions at once
  static constexpr int kVectorLanes = static_cast<int>(kVectorBytes / sizeof(Element));
  static constexpr int kLanes = kVectors * kVectorLanes;
  static constexpr int kGroup = std::countr_zero(static_cast<unsigned>(kLanes));

  const InnerGraph* inner = nullptr;
  std::uint64_t modulus = 0;  // 0: 2^64
  int group = 0;              // inner nodes 0..group-1 are the group, the rest the batch's H
  std::uint64_t batches = 0;  // 2^(M - group)
  std::array<std::array<Element, at(kLanes)>, at(kGroup)> group_mask{};  // all ones in the lanes holding each group node
  std::vector<Element> coefficients;  // [(h (M+1) + j) kLanes + l]: that of W_j for |S| = h + |l|
  int reduce_steps = 0;               // sums below 2^steps * modulus are brought below the modulus
};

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

// Brings each lane of `sum`, below 2^steps times the prime, below the prime:
// subtracting multiple[i] = 2^i p where it does not wrap, for i = steps-1
// down to 0.
template <class Vector>
[[gnu::always_inline]] inline void reduce(Vector& sum, const Vector* multiple, int steps) {
  for (int i = steps - 1; i >= 0; --i) {
    const Vector less = sum - multiple[i];
    const auto wraps_not = less < sum;  // lanes of -1 or 0, as signed integers
    Vector keep;
    std::memcpy(&keep, &wraps_not, sizeof keep);
    sum ^= (sum ^ less) & keep;
  }
}

template <class Element>
using VectorOf = std::conditional_t<sizeof(Element) == 8, WordVector,
                                    std::conditional_t<sizeof(Element) == 4, PrimeVector, SmallPrimeVector>>;

// The residue of the sets of batches [first, end), added into `total`
// (kLanes elements, each below the modulus when a prime): the kernel,
// inlined into a copy for AVX-512 and one for any processor.
template <class Element>
[[gnu::always_inline]] inline void count_batches(const Pass<Element>& pass, std::uint64_t first, std::uint64_t end, Element* total) {
  using Vector = VectorOf<Element>;
  constexpr bool kPrime = sizeof(Element) < 8;
  const InnerGraph& inner = *pass.inner;
  const int m = inner.size;
  constexpr int kVectors = Pass<Element>::kVectors;
  using Lanes = std::array<Vector, at(kVectors)>;  // the counts of one node in every set of the batch
  std::array<Vector, 16> multiple{};  // 2^i times the prime in every lane
  for (int i = 0; kPrime && i < pass.reduce_steps; ++i) {
    for (int lane = 0; lane < Pass<Element>::kVectorLanes; ++lane) multiple[at(i)][lane] = static_cast<Element>(pass.modulus << i);
  }
  const InnerSet group_bits = (InnerSet{1} << pass.group) - 1;

  std::array<Lanes, kMostInner> buffers[2];
  std::array<Lanes, kMostInner> mask{};
  std::array<Lanes, kMostInner> group_mask{};
  std::array<Lanes, kMostInner + 1> c{};  // the coefficients of the batch's |H|, by j
  for (int v = 0; v < pass.group; ++v) std::memcpy(&group_mask[at(v)], pass.group_mask[at(v)].data(), sizeof(Lanes));
  Lanes all_ones;
  for (Vector& part : all_ones) part = ~Vector{};
  std::array<int, kMostInner> place{};  // compact index of each inner node present
  std::array<std::uint8_t, kMostInner * kMostInner> neighbour{};
  std::array<int, kMostInner + 1> start{};
  std::array<bool, kMostInner> from_start{};
  Lanes sum_of_sets;
  std::memcpy(&sum_of_sets, total, sizeof(Lanes));
  for (std::uint64_t batch = first; batch < end; ++batch) {
    const InnerSet present = group_bits | (batch << pass.group);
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
      mask[at(i)] = v < pass.group ? group_mask[at(v)] : all_ones;
      from_start[at(i)] = (inner.from_start >> v) & 1;
      if ((inner.to_target >> v) & 1) ends |= InnerSet{1} << i;
    }
    start[at(size)] = edges;
    std::memcpy(c.data(), &pass.coefficients[at(std::popcount(batch) * (m + 1) * Pass<Element>::kLanes)],
                sizeof(Lanes) * at(m + 1));

    std::array<Lanes, kMostInner>* y = &buffers[0];
    std::array<Lanes, kMostInner>* next = &buffers[1];
    for (int i = 0; i < size; ++i) {
      for (int w = 0; w < kVectors; ++w) (*y)[at(i)][at(w)] = from_start[at(i)] ? c[at(m)][at(w)] & mask[at(i)][at(w)] : Vector{};
    }
    for (int j = m - 1; j >= 1; --j) {
      for (int i = 0; i < size; ++i) {
        Lanes sum;
        for (int w = 0; w < kVectors; ++w) sum[at(w)] = from_start[at(i)] ? c[at(j)][at(w)] : Vector{};
        for (int e = start[at(i)]; e < start[at(i + 1)]; ++e) {
          const Lanes& term = (*y)[neighbour[at(e)]];
          for (int w = 0; w < kVectors; ++w) sum[at(w)] += term[at(w)];
        }
        for (int w = 0; w < kVectors; ++w) {
          if constexpr (kPrime) reduce(sum[at(w)], multiple.data(), pass.reduce_steps);
          (*next)[at(i)][at(w)] = sum[at(w)] & mask[at(i)][at(w)];
        }
      }
      std::swap(y, next);
    }
    for (int w = 0; w < kVectors; ++w) {
      Vector share{};
      for (InnerSet rest = ends; rest != 0; rest &= rest - 1) share += (*y)[at(std::countr_zero(rest))][at(w)];
      if constexpr (kPrime) reduce(share, multiple.data(), pass.reduce_steps);
      sum_of_sets[at(w)] += share;
      if constexpr (kPrime) reduce(sum_of_sets[at(w)], multiple.data(), 1);
    }
  }
  std::memcpy(total, &sum_of_sets, sizeof(Lanes));
}

template <class Element>
[[gnu::target("avx512f,avx512bw")]] void count_batches_avx512(const Pass<Element>& pass, std::uint64_t first, std::uint64_t end, Element* total) {
  count_batches(pass, first, end, total);
}
template <class Element>
void count_batches_anywhere(const Pass<Element>& pass, std::uint64_t first, std::uint64_t end, Element* total) {
  count_batches(pass, first, end, total);
}

// The sanitizer builds take the portable copy, so that the tests run both.
bool has_avx512() {
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return supported;
#else
  return false;
#endif
}

// The residue of one pass on the threads of `team`, or none once the deadline passed.
template <class Element>
std::optional<std::uint64_t> pass_residue(const InnerGraph& inner, std::uint64_t modulus, ThreadTeam& team,
                                          const Deadline* deadline) {
  using P = Pass<Element>;
  const P pass = make_pass<Element>(inner, modulus);
  const unsigned threads = team.size();
  // About 64 chunks a thread, so that threads finish close together, of 16
  // to 2^14 batches: tens of milliseconds at most between looks at the deadline.
  const std::uint64_t chunk = std::clamp<std::uint64_t>(pass.batches / (std::uint64_t{threads} * 64), 16, 1u << 14);
  const std::uint64_t chunks = (pass.batches + chunk - 1) / chunk;
  const unsigned workers = static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks));
  std::atomic<bool> gave_up{false};
  std::vector<std::array<Element, at(P::kLanes)>> totals(workers);
  const bool wide = has_avx512();
  team.share(workers, static_cast<std::size_t>(chunks), [&](unsigned worker, std::size_t index) {
    if (gave_up.load(std::memory_order_relaxed)) return;
    if (passed(deadline)) {
      gave_up.store(true, std::memory_order_relaxed);
      return;
    }
    const std::uint64_t first = index * chunk;
    const std::uint64_t end = std::min(pass.batches, first + chunk);
    if (wide) {
      count_batches_avx512(pass, first, end, totals[worker].data());
    } else {
      count_batches_anywhere(pass, first, end, totals[worker].data());
    }
  });
  if (gave_up.load()) return std::nullopt;

  Uint128 sum = inner.direct ? 1 : 0;
  for (const auto& total : totals) {
    for (const Element lane : total) sum += lane;
  }
  return modulus == 0 ? static_cast<std::uint64_t>(sum) : static_cast<std::uint64_t>(sum % modulus);
}

}  // namespace

std::optional<WideCount> node_set_count(const PreparedNetwork& network, const NodeSetOptions& options) {
  if (network.inner_nodes() > std::min(options.max_inner_nodes, kMaxNodeSetInnerNodes)) return std::nullopt;
  const InnerGraph inner = inner_graph(network.graph());
  if (!inner.direct && (inner.from_start == 0 || inner.to_target == 0)) return WideCount(0);
  const std::optional<std::vector<PassPlan>> plan = pass_plan(inner, options);
  if (!plan) return std::nullopt;
  ThreadTeam team(threads_to_use(options.threads));
  std::vector<Residue> residues;
  for (const PassPlan& pass : *plan) {
    const std::optional<std::uint64_t> residue =
        pass.lane_bits == 64   ? pass_residue<std::uint64_t>(inner, pass.modulus, team, options.deadline)
        : pass.lane_bits == 32 ? pass_residue<std::uint32_t>(inner, pass.modulus, team, options.deadline)
                               : pass_residue<std::uint16_t>(inner, pass.modulus, team, options.deadline);
    if (!residue) return std::nullopt;
    residues.push_back({pass.modulus, *residue});
  }
  return chinese_remainder(residues);
}

double node_set_work(int inner_nodes, int inner_edges) {
  return std::ldexp(1.0, inner_nodes) * std::max(inner_nodes - 1, 1) * (inner_edges / 2.0 + inner_nodes / 2.0);
}

Estimate node_set_estimate(const PreparedNetwork& network, unsigned threads) {
  if (network.inner_nodes() > kMaxNodeSetInnerNodes) return kCannot;
  const InnerGraph inner = inner_graph(network.graph());
  const double work = node_set_work(inner.size, inner.edges);
  double seconds = 0;
  const std::optional<std::vector<PassPlan>> plan = pass_plan(inner, {});
  for (const PassPlan& pass : plan.value()) {
    // A vector holds 64 / lane_bits times as many sets as a word pass's.
    const double rate = pass.lane_bits == 64   ? kNodeSetRates.word_units_per_second
                        : pass.lane_bits == 32 ? kNodeSetRates.prime_units_per_second
                                               : kNodeSetRates.small_prime_units_per_second;
    seconds += work * pass.lane_bits / 64 / rate;
  }
  const unsigned used = std::clamp(threads, 1u, kMaxThreads);
  seconds /= thread_spread(used, kNodeSetRates.thread_gain);
  // Per thread the kernel's arrays on its stack, two sets of counts, the
  // masks and coefficients of a batch (four 64-byte vectors per node each)
  // and its lists; the table of coefficients once, a batch's worth per |H|
  // and length.
  const double bytes = used * 64.0 * 1024 + static_cast<double>((inner.size + 1) * (inner.size + 1)) * 256;
  return {seconds, bytes, true};
}

}  // namespace priced_routes
