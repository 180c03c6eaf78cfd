// Rates: what the estimates of the engines of this folder rest on, one
// struct per engine, each with the default instance its estimate uses, so
// that the rates can be measured again on another machine and stated here.
// Work per second on one thread, and the share of a core each further thread
// adds (thread_spread, kit/estimate.h).
#pragma once

namespace priced_routes {

// The subset engine's (subset_engine.h), measured on networks as
// bench/make-network makes them (complete N --weights 1..1000, random) and
// complete bipartite K(a,b), timed around subset_answer in one process, best
// of three, under taskset -c 7 for one thread, with the machine shared with
// other builds (load about 25 on its 15 cores).
struct SubsetEngineRates {
  // The count pass: steps per second on one thread (complete networks of 20
  // and 22 inner nodes, K(12,12), a random one of 18 inner nodes and 80
  // edges; 1.6e8 to 2.9e8).
  double count_steps_per_second = 2.2e8;
  // The cheapest pass, every step of every layer (before it dropped partial
  // routes, complete networks of 18 and 20 inner nodes): an upper bound, as
  // it ends early wherever the weights let it (a fifth of it there).
  double cheapest_steps_per_second = 4.3e8;
  // The list pass: steps per second (complete networks of 18 and 20 inner
  // nodes, weights 1..1000, k = 1000), and list entries per second
  // (complete networks of 11 to 15 nodes, weights 1..1000, k = 10^5, 10^6
  // and the middle rank: 2.0e7 to 2.5e7).
  double list_steps_per_second = 1.3e8;
  double list_entries_per_second = 2.2e7;
  // The entries the list pass's layers hold, out of what their lists could
  // hold, at the middle rank (complete networks of 11 to 14 nodes: 0.47 to
  // 0.53), and below it, for each inner node, this many times this power of
  // the rank (k = 10^3 to 10^6: 2.2 to 4.3 times).
  double list_entries_pruned_share = 0.5;
  double list_entries_per_rank_node = 3;
  double list_entries_rank_power = 0.85;
  // The list pass's threads give half their worth where it takes this long
  // on one, and their worth grows as t / (t + this): on 15 threads complete
  // networks of 10 to 15 nodes ran 1.4 to 1.9 times as fast as on one
  // where one took 10 to 35 ms, 2.8 to 3 times at 70 to 90 ms, 4.1 at
  // 0.17 s and 5.1 at 1 s (each layer's threads start and wait anew).
  double list_spread_seconds = 0.08;
  // The share of a thread each further thread adds: 15 threads ran the count
  // pass 2.6 times as fast as one, the list pass 2.4 to 5.4 times; 2 threads
  // 1.3 and 1.7 times (taskset -c 7,8). On a machine of its own it spreads further.
  double thread_gain = 0.3;
};
inline constexpr SubsetEngineRates kSubsetEngineRates{};

// The node-set counter's (node_set_counter.h), for each copy of its kernel
// (node_set_kernels.h), in work units (node_set_work) per second on one
// thread: the word pass's, and a prime pass's in 32-bit and in 16-bit
// lanes, whose units count 2 and 4 times fewer as their lanes hold more sets.
struct NodeSetKernelRates {
  double word_units_per_second = 0;
  double prime_units_per_second = 0;
  double small_prime_units_per_second = 0;
};
struct NodeSetRates {
  // Measured by `taskset -c 9 run-engine --count node-sets` with perf's
  // split between the passes on `make-network random 26 --edges 104`,
  // `random 28 --edges 112` and `random 24 --edges 200` (one pass each in
  // 16-bit lanes, one in 32), on a processor with AVX-512, before the
  // kernel had copies for AVX2 and tiles of eight registers.
  NodeSetKernelRates avx512{1.4e10, 6.3e9, 4.4e9};
  // Measured the same way on AMD EPYC (Zen 3, no AVX-512) under taskset -c
  // 5, the machine shared (load about 8 on 15 cores), on `random 26 --edges
  // 104` (the word alone: 9.9e9), `random 24 --edges 200` (the word 1.0e10
  // and a prime in 16-bit lanes) and `random 25 --edges 250` (the word
  // 8.8e9 and a prime in 32-bit lanes).
  NodeSetKernelRates avx2{9.5e9, 6.2e9, 6.5e9};
  NodeSetKernelRates portable{3.6e9, 2.1e9, 1.7e9};
  // The CPU time of 15 threads against one on `random 28 --edges 112`,
  // 13.7 s against 11.9 s; the wall time, 1.62 s against 11.87 s, was longer
  // on a machine shared with other work (load 30).
  double thread_gain = 0.85;
};
inline constexpr NodeSetRates kNodeSetRates{};

}  // namespace priced_routes
