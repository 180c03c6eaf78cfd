// The frontier engine's estimate (frontier_engine.h): what a run will
// take, from the states of its layers, sampled by building the first of
// them (frontier_layers.h), and its list entries, at measured rates.
// Declared apart from the engine so that its rates and their use stand in
// one place; frontier_engine.h includes it. Tested through the choice
// (tests/choice/solver_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/estimate.h"
#include "model/cost_list.h"
#include "model/prepared_network.h"

namespace priced_routes {

// The rates of frontier_estimate, gathered so that they can be measured
// again on another machine. Each thread's rates: FrontierStats' seconds per
// pass with threads = 1 on the targets of make-network (random 49 nodes 98
// edges, random 30 nodes 75 and 90 edges, grid 7x7, a 5x8 grid with a node
// joined to all; weights to 1000 and to 2^31 - 1, k = 1000 and 10^6), on a
// busy machine: states built with their least costs of completion (~60 ns
// each), payloads carried forward (~30 ns), list entries merged (~14 ns).
// How the work spreads over cores: shared_work of it is shared out (the
// layers too small to share and the merge of the complete routes are not),
// and each further thread adds core_per_thread of a core (thread_spread,
// estimate.h: memory bandwidth, waiting, and a machine shared with other
// work): fitted to whole runs on 15 and on 2 busy cores, 1.2 to 2 and 1.0
// to 1.2 times one thread's speed. Once the bound holds, each layer keeps
// about entries_per_rank list entries per unit of rank (0.35 to 0.85 on the
// benchmark networks) while k is within the costs a route can take (the
// span), and past it, as equal costs share an entry, that times
// (span / k)^entries_rank_fall (k = 10^6 and weights 1..1000: king and plain
// grids 7x7 kept 0.2 per unit and random 30 --edges 75 0.34; king 5x5 at
// 10^5, 0.31; grid 6x6, weights to 2^31 - 1, 0.47). The graph is sampled for the estimate by building
// its first layers, up to sample_states states (a few milliseconds).
// Where the run at these rates takes long enough to matter
// (kWorthMeasuringSeconds), they are all scaled by the speed of this
// machine at the engine's own loop: the sample's states a second, timed on
// this thread, against sample_states_per_second, its rate on the benchmark
// machine (1.4e7 to
// 2.3e7 on king grids of 5x5 and 6x6 and random 40 --edges 80, at a load of
// 30 to 50 on 15 cores); and the threads are worth at most the cores they get
// here (spread_here, kit/estimate.h). Memory, as measured: per state of every layer bytes_per_state (its moves
// and two least costs); per state of the largest layer bytes_per_layer_state
// (two layers of payloads: counts, links, list starts); per list entry of
// the largest layer entry_bytes times (list_copies + list_copies_per_thread
// per thread): two layers of lists with room to grow, the merges' working
// space, and per thread parts and merges of its own (about 7 times a
// layer's entries on one thread, 16 on 15).
struct FrontierEngineRates {
  double states_per_second = 1.7e7;
  double payloads_per_second = 3e7;
  double merges_per_second = 7e7;
  double shared_work = 0.8;
  double core_per_thread = 0.15;
  double entries_per_rank = 0.8;
  double entries_rank_fall = 0.38;
  std::size_t sample_states = std::size_t{1} << 16;
  double sample_states_per_second = 1.6e7;
  double bytes_per_state = 24;
  double bytes_per_layer_state = 2 * 2 * 56;
  double entry_bytes = sizeof(CostCount);
  double list_copies = 6;
  double list_copies_per_thread = 0.7;
};
inline constexpr FrontierEngineRates kFrontierEngineRates{};

// What frontier_answer(network, k) will take on `threads` threads (0:
// usable_cpus()): its seconds and peak bytes, from its states and list
// entries at kFrontierEngineRates. The states come from building the
// first layers (sample_states): exact when the whole graph fits
// the sample, else each further layer foreseen from the nodes of its
// frontier as the frontier counter's forecast foresees it (its states are
// the same; a layer grown from the last sampled one by the sample's growth
// per node fell short 2 to 5 times on random networks of 49 nodes, where
// the frontier stays wide for long), and then not sure. The entries
// are rough whenever lists are kept (k >= 1): per layer at most the payloads
// times the costs a route can take, at most entries_per_rank k, a
// rate that varies twofold; so such an estimate is sure only when it is
// small either way (under a tenth of a second). kCannot for a plan wider
// than kMaxFrontierWidth.
Estimate frontier_estimate(const PreparedNetwork& network, std::int32_t k, unsigned threads);

}  // namespace priced_routes
