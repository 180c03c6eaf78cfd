#include "subsets/node_set_counter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "kit/job.h"
#include "kit/progress.h"
#include "kit/thread_team.h"
#include "kit/threads.h"
#include "model/network.h"
#include "model/route_graph.h"
#include "model/uint128.h"
#include "subsets/node_set_kernels.h"

namespace priced_routes {

namespace {


// log2 of Bregman's bound on the routes (see the header): the product of
// (r!)^(1/r) over the rows, or over the columns, of the 0-1 matrix of the
// steps a permutation taking a route may make, whichever is smaller.
double route_bound_bits(const InnerGraph& inner) {
  auto factor_bits = [](int r) {  // log2 (r!)^(1/r); a row of none allows no permutation
    double bits = 0;
    for (int i = 2; i <= r; ++i) bits += std::log2(i);
    return r == 0 ? -HUGE_VAL : bits / r;
  };
  const int direct = inner.direct ? 1 : 0;
  // Node 1 steps to an inner neighbour or to n; n to 1 alone.
  double rows = factor_bits(std::popcount(inner.from_start) + direct);
  // Node n is reached from its inner neighbours or from 1; 1 from n alone.
  double columns = factor_bits(std::popcount(inner.to_target) + direct);
  for (int v = 0; v < inner.size; ++v) {
    const int stays_or_moves = std::popcount(inner.adjacent[at(v)]) + 1;  // itself, or an inner neighbour
    rows += factor_bits(stays_or_moves + static_cast<int>((inner.to_target >> v) & 1));
    columns += factor_bits(stays_or_moves + static_cast<int>((inner.from_start >> v) & 1));
  }
  return std::min(rows, columns);
}

// log2 of a bound on the priced routes (see the header), with a margin
// far above the rounding of doubles: the most that sum_j (j+1) R_j can be
// when each R_j is at most its own bound and their sum at most Bregman's.
double count_bound_bits(const InnerGraph& inner) {
  std::vector<double> onward;  // D - 1 for each inner node: its ways on, less the one it came by
  for (int i = 0; i < inner.size; ++i) onward.push_back(std::popcount(inner.adjacent[at(i)]) - 1.0);
  std::sort(onward.begin(), onward.end(), std::greater<>());
  const auto first_step = static_cast<double>(std::popcount(inner.from_start));
  std::vector<double> most(at(inner.size + 1));  // most[j]: at most this many routes of j inner nodes
  most[0] = inner.direct ? 1.0 : 0.0;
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
    most[at(j)] = std::min(orderings, leaves);
  }
  // The longest routes weigh most: fill the routes allowed from j = M down.
  double routes_left = std::exp2(route_bound_bits(inner));
  double total = 0;
  for (int j = inner.size; j >= 0 && routes_left > 0; --j) {
    const double routes = std::min(most[at(j)], routes_left);
    total += (j + 1) * routes;
    routes_left -= routes;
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

// The rates of the copy of the kernel that `kernel` runs here.
const NodeSetKernelRates& kernel_rates(NodeSetKernel kernel) {
  switch (kernel == NodeSetKernel::automatic ? fastest_kernel_here() : kernel) {
    case NodeSetKernel::avx512:
      return kNodeSetRates.avx512;
    case NodeSetKernel::avx2:
      return kNodeSetRates.avx2;
    default:
      return kNodeSetRates.portable;
  }
}

// The seconds of one pass per work unit (node_set_work) on one thread: a
// register holds 64 / lane_bits times as many sets as a word pass's.
double seconds_per_unit(const NodeSetPass& pass, const NodeSetKernelRates& rates) {
  const double rate = pass.lane_bits == 64   ? rates.word_units_per_second
                      : pass.lane_bits == 32 ? rates.prime_units_per_second
                                             : rates.small_prime_units_per_second;
  return pass.lane_bits / 64.0 / rate;
}

// The passes after those of `plan` (which hold `bits` of the count) until
// the product of the moduli passes `bound_bits`, each the largest unused
// prime below the ceiling that its lanes allow: 32-bit lanes while much is
// missing, and a last pass in 16-bit lanes (twice the sets of 32 bits a
// register) when such a prime covers the rest. None when the primes run out.
std::optional<std::vector<NodeSetPass>> add_primes(std::vector<NodeSetPass> plan, double bits, double bound_bits,
                                                   int steps, std::uint32_t prime_ceiling) {
  auto largest_prime_below = [&](int lane_bits) -> std::uint32_t {
    const std::uint64_t ceiling = std::min<std::uint64_t>(prime_ceiling, std::uint64_t{1} << (lane_bits - steps));
    for (auto candidate = static_cast<std::uint32_t>(ceiling - 1); candidate >= 2; --candidate) {
      const bool used = std::any_of(plan.begin(), plan.end(), [&](const NodeSetPass& pass) { return pass.modulus == candidate; });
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

// The passes: the word and the primes its 64 bits leave, or primes alone
// where the rates of the kernel say they take less time (a count below
// about 2^28 in 32-bit lanes, 2^12 in 16-bit ones), or where told.
std::optional<std::vector<NodeSetPass>> pass_plan(const InnerGraph& inner, const NodeSetOptions& options) {
  const double bound_bits = count_bound_bits(inner);
  const int steps = reduce_steps(inner);
  std::optional<std::vector<NodeSetPass>> alone = add_primes({}, 0, bound_bits, steps, options.prime_ceiling);
  if (!options.wrap_word) return alone;
  std::optional<std::vector<NodeSetPass>> with_word = add_primes({{64, 0}}, 64, bound_bits, steps, options.prime_ceiling);
  if (!alone || !with_word) return alone ? alone : with_word;
  const NodeSetKernelRates& rates = kernel_rates(options.kernel);
  auto seconds = [&](const std::vector<NodeSetPass>& plan) {
    double sum = 0;
    for (const NodeSetPass& pass : plan) sum += seconds_per_unit(pass, rates);
    return sum;
  };
  return seconds(*alone) < seconds(*with_word) ? alone : with_word;
}

// The residue of one pass on the threads of `team`, or none once the
// deadline passed. `progress` hears, from the caller's thread as it takes a
// chunk, the batches done so far of `all_batches`, those of the passes
// before this one (`batches_before`) included.
template <class Element>
std::optional<std::uint64_t> pass_residue(const InnerGraph& inner, std::uint64_t modulus, ThreadTeam& team,
                                          const NodeSetOptions& options, std::uint64_t batches_before,
                                          double all_batches) {
  using P = Pass<Element>;
  const P pass = make_pass<Element>(inner, modulus);
  Job& job = options.job != nullptr ? *options.job : solo_job();
  const auto rank = static_cast<std::uint64_t>(job.rank());
  const auto ranks = static_cast<std::uint64_t>(job.ranks());
  const unsigned threads = team.size();
  // About 64 chunks a thread of every rank, so that threads finish close
  // together, of 16 to 2^14 batches: tens of milliseconds at most between
  // looks at the deadline. The chunks are dealt to the ranks in turn (rank r
  // takes chunks r, r + R, ...): a batch's work grows with the nodes of its
  // set, and shares of consecutive batches would give the last rank the sets
  // of the most nodes.
  const std::uint64_t chunk = std::clamp<std::uint64_t>(pass.batches / (std::uint64_t{threads} * ranks * 64), 16, 1u << 14);
  const std::uint64_t all_chunks = (pass.batches + chunk - 1) / chunk;
  const std::uint64_t chunks = all_chunks > rank ? (all_chunks - rank + ranks - 1) / ranks : 0;
  const unsigned workers = static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks));
  std::atomic<bool> gave_up{false};
  std::vector<std::array<Element, at(P::kLanes)>> totals(workers);
  // A rank may have no batches where they are fewer than the ranks.
  if (chunks > 0) {
    team.share(workers, static_cast<std::size_t>(chunks), [&](unsigned worker, std::size_t index) {
      if (gave_up.load(std::memory_order_relaxed)) return;
      if (passed(options.deadline)) {
        gave_up.store(true, std::memory_order_relaxed);
        return;
      }
      const std::uint64_t first = (rank + index * ranks) * chunk;
      const std::uint64_t end = std::min(pass.batches, first + chunk);
      // The chunks are taken in order, so those before this one are done or under way.
      if (worker == 0 && options.progress != nullptr) {
        options.progress->advance(static_cast<double>(batches_before + index * chunk) / all_batches);
      }
      count_batches(options.kernel, pass, first, end, totals[worker].data());
    });
  }
  // Every rank's deadline is about the same moment, so that those that did
  // not pass it have little left to count when one has.
  if (job.any(gave_up.load())) return std::nullopt;

  Uint128 sum = inner.direct && job.rank() == 0 ? 1 : 0;
  for (const auto& total : totals) {
    for (const Element lane : total) sum += lane;
  }
  // Residues below 2^32 from fewer than 2^32 ranks add up within a word.
  std::uint64_t residue = modulus == 0 ? static_cast<std::uint64_t>(sum) : static_cast<std::uint64_t>(sum % modulus);
  job.add_up(std::span(&residue, 1));
  return modulus == 0 ? residue : residue % modulus;
}

// The batches of a pass in lanes of `lane_bits` that `job`'s rank counts
// (its share of 2^M sets, kBatchBytes of lanes a node each), near enough
// for the progress display.
std::uint64_t pass_batches(int inner_nodes, int lane_bits, Job& job) {
  const int group = std::min(std::countr_zero(kBatchBytes * 8 / static_cast<unsigned>(lane_bits)), inner_nodes);
  const RankShare share = rank_share(std::uint64_t{1} << (inner_nodes - group), job.rank(), job.ranks());
  return share.end - share.begin;
}

// Rank 0's plan on every rank: the plan weighs the passes by the rates of
// the kernel that runs on each machine, which may differ between machines.
std::optional<std::vector<NodeSetPass>> agreed_plan(std::optional<std::vector<NodeSetPass>> plan, Job& job) {
  if (job.ranks() == 1) return plan;
  std::vector<std::byte> bytes;
  if (plan) {
    bytes.resize(plan->size() * sizeof(NodeSetPass));
    std::memcpy(bytes.data(), plan->data(), bytes.size());
  }
  job.broadcast(bytes);
  if (bytes.empty()) return std::nullopt;
  std::vector<NodeSetPass> agreed(bytes.size() / sizeof(NodeSetPass));
  std::memcpy(agreed.data(), bytes.data(), bytes.size());
  return agreed;
}

// The kernel's rates on this network: a slice of each kind of pass in
// `plan` (lanes of 64, 32 or 16 bits), about kSliceUnits of work, timed on
// this thread with the kernel that runs here; each kind not sampled, or too
// quick to trust, keeps its constant.
// A batch's cost depends on its set, whose nodes are the bits of the
// batch's number, so a slice is kSlicePieces pieces at quasi-random places
// (multiples of the golden ratio). The first piece runs untimed for
// kSliceWarmSeconds first, so that cold caches, the first touch of the
// kernel's stack and a core waking are not timed, and the slice is timed
// kSliceTimings times, the fastest kept: what a busy machine adds is never
// the kernel's own. On random 30 --edges 120 one cold piece from the middle
// timed 4.1e9 units a second, this 4.7e9 to 8.7e9 (6.5e9 on average), and
// a whole pass on one thread ran at 7.5e9. About a millisecond in all, and
// only for counts estimated at a second or more.
inline constexpr double kSliceUnits = 1.5e6;
inline constexpr int kSlicePieces = 8;
inline constexpr double kSliceWarmSeconds = 0.5e-3;
inline constexpr int kSliceTimings = 3;

struct SampledKernelRates : NodeSetKernelRates {
  bool measured = false;
};

SampledKernelRates sampled_kernel_rates(const InnerGraph& inner, const std::vector<NodeSetPass>& plan, double work,
                                        const NodeSetKernelRates& constants) {
  SampledKernelRates rates;
  // Unsampled, the constants (or a test's forced rates).
  const auto constant = [&](double rate) {
    const EstimateRate told = constant_rate(rate, "");
    rates.measured = rates.measured || told.measured;
    return told.per_second;
  };
  rates.word_units_per_second = constant(constants.word_units_per_second);
  rates.prime_units_per_second = constant(constants.prime_units_per_second);
  rates.small_prime_units_per_second = constant(constants.small_prime_units_per_second);
  for (const int lane_bits : {64, 32, 16}) {
    const auto pass = std::find_if(plan.begin(), plan.end(), [&](const NodeSetPass& p) { return p.lane_bits == lane_bits; });
    if (pass == plan.end()) continue;
    double& rate = lane_bits == 64 ? rates.word_units_per_second
                   : lane_bits == 32 ? rates.prime_units_per_second
                                     : rates.small_prime_units_per_second;
    const auto time_slice = [&]<class Element>(Element) {
      const Pass<Element> made = make_pass<Element>(inner, pass->modulus);
      // A pass's units count lane_bits / 64 of a word pass's (seconds_per_unit).
      const double units_per_batch = work * lane_bits / 64.0 / static_cast<double>(made.batches);
      const auto piece = static_cast<std::uint64_t>(std::clamp(kSliceUnits / kSlicePieces / units_per_batch, 1.0,
                                                               std::max(1.0, static_cast<double>(made.batches / kSlicePieces))));
      const auto first_of = [&](int i) {
        const double place = std::fmod(i * 0.6180339887498949, 1.0);
        return std::min(made.batches - piece, static_cast<std::uint64_t>(place * static_cast<double>(made.batches)));
      };
      std::array<Element, at(Pass<Element>::kLanes)> total{};
      // At most kSlicePieces * 8 runs, should the clock not advance.
      const double warm_start = thread_seconds();
      for (int run = 0; run < kSlicePieces * 8 && thread_seconds() - warm_start < kSliceWarmSeconds; ++run) {
        count_batches(NodeSetKernel::automatic, made, first_of(1), first_of(1) + piece, total.data());
      }
      double fastest = std::numeric_limits<double>::infinity();
      for (int timing = 0; timing < kSliceTimings; ++timing) {
        const double start = thread_seconds();
        for (int i = 1; i <= kSlicePieces; ++i) {
          count_batches(NodeSetKernel::automatic, made, first_of(i), first_of(i) + piece, total.data());
        }
        fastest = std::min(fastest, thread_seconds() - start);
      }
      return RateSample{units_per_batch * static_cast<double>(piece * kSlicePieces), fastest};
    };
    const RateSample sample = lane_bits == 64   ? time_slice(std::uint64_t{})
                              : lane_bits == 32 ? time_slice(std::uint32_t{})
                                                : time_slice(std::uint16_t{});
    const double constant_here = lane_bits == 64   ? constants.word_units_per_second
                                 : lane_bits == 32 ? constants.prime_units_per_second
                                                   : constants.small_prime_units_per_second;
    const EstimateRate measured = measured_rate(sample, constant_here, "");
    rate = measured.per_second;
    rates.measured = rates.measured || measured.measured;
  }
  return rates;
}

}  // namespace

std::optional<std::vector<NodeSetPass>> node_set_passes(const PreparedNetwork& network, const NodeSetOptions& options) {
  if (network.inner_nodes() > kMaxNodeSetInnerNodes) return std::nullopt;
  return pass_plan(inner_graph(network.graph()), options);
}

std::optional<WideCount> node_set_count(const PreparedNetwork& network, const NodeSetOptions& options) {
  assert(kernel_runs_here(options.kernel));
  if (network.inner_nodes() > std::min(options.max_inner_nodes, kMaxNodeSetInnerNodes)) return std::nullopt;
  const InnerGraph inner = inner_graph(network.graph());
  if (!inner.direct && (inner.from_start == 0 || inner.to_target == 0)) return WideCount(0);
  Job& job = options.job != nullptr ? *options.job : solo_job();
  const std::optional<std::vector<NodeSetPass>> plan = agreed_plan(pass_plan(inner, options), job);
  if (!plan) return std::nullopt;
  std::uint64_t all_batches = 0;
  for (const NodeSetPass& pass : *plan) all_batches += pass_batches(inner.size, pass.lane_bits, job);
  ThreadTeam team(threads_to_use(options.threads));
  std::vector<Residue> residues;
  std::uint64_t batches_before = 0;
  for (const NodeSetPass& pass : *plan) {
    const auto residue = [&]<class Element>(Element) {
      return pass_residue<Element>(inner, pass.modulus, team, options, batches_before,
                                   static_cast<double>(all_batches));
    };
    const std::optional<std::uint64_t> value = pass.lane_bits == 64   ? residue(std::uint64_t{})
                                               : pass.lane_bits == 32 ? residue(std::uint32_t{})
                                                                      : residue(std::uint16_t{});
    if (!value) return std::nullopt;
    residues.push_back({pass.modulus, *value});
    batches_before += pass_batches(inner.size, pass.lane_bits, job);
  }
  if (options.progress != nullptr) options.progress->advance(1);
  return chinese_remainder(residues);
}

double node_set_work(int inner_nodes, int inner_edges) {
  return std::ldexp(1.0, inner_nodes) * std::max(inner_nodes - 1, 1) * (inner_edges / 2.0 + inner_nodes / 2.0);
}

Estimate node_set_estimate(const PreparedNetwork& network, unsigned threads, int ranks) {
  if (network.inner_nodes() > kMaxNodeSetInnerNodes) return kCannot;
  const InnerGraph inner = inner_graph(network.graph());
  const double work = node_set_work(inner.size, inner.edges);
  const NodeSetKernelRates& constants = kernel_rates(NodeSetKernel::automatic);
  const std::vector<NodeSetPass> plan = pass_plan(inner, {}).value();
  const unsigned used = std::clamp(threads, 1u, kMaxThreads);
  // On `cores` of each of the job's ranks.
  const auto seconds_at = [&](const NodeSetKernelRates& rates, double cores) {
    double seconds = 0;
    for (const NodeSetPass& pass : plan) seconds += work * seconds_per_unit(pass, rates);
    return seconds / (cores * std::max(ranks, 1));
  };
  const bool measuring = worth_measuring(seconds_at(constants, thread_spread(used, kNodeSetRates.thread_gain)));
  const SampledKernelRates rates = sampled_kernel_rates(inner, measuring ? plan : std::vector<NodeSetPass>{}, work, constants);
  const EstimateRate told{rates.word_units_per_second, "word units", rates.measured,
                          spread_here(used, kNodeSetRates.thread_gain, measuring)};
  // Per thread the kernel's arrays on its stack, two sets of counts, the
  // masks and coefficients of a batch (kBatchBytes per node each) and its
  // lists; the table of coefficients once, a batch's worth per |H|
  // and length.
  const double bytes = used * 64.0 * 1024 + static_cast<double>((inner.size + 1) * (inner.size + 1)) * 256;
  return {seconds_at(rates, told.cores), bytes, true, told};
}

}  // namespace priced_routes
