// The frontier counter's forecast of its own run, made before it: how many
// states its layers will hold, what a state costs in bytes, whether every
// modulus fits one pass, and the time and memory of a count (its Estimate,
// kit/estimate.h), from the rates measured in FrontierCounterRates.
//
// The first layers are built for it (on one thread, in one modulus, by
// stream_layers, layer_stream.h) until one holds more than
// FrontierCounterRates::forecast_states or all together
// kLayerStreamTotalFactor times as many; past them the largest layer is
// taken as layer_factor * layer_growth^width states (or the largest built)
// and the layers not built as layer_mean_share of it on average, or each
// from its own frontier's nodes (foreseen_layer_states, which the frontier
// engine's estimate reads too), as the network's mean degree weighs the
// two. The forecast is sure when every layer was built.
#pragma once

#include <cstddef>
#include <vector>

#include "kit/estimate.h"
#include "model/frontier_plan.h"

namespace priced_routes {

// Measured rates (build-bench/bench/run-engine --count frontier-counter,
// best of three), and the forecast's shape of the layers.
struct FrontierCounterRates {
  // A whole pass's states a second on one thread, as a share of the rate
  // the forecast's first layers were built at, whose CPU time is
  // timed (random 35 --edges 105 on one thread: 1.0e7 states a second in the
  // sample, a whole count of 81 s where 146 s was estimated; random 49 --edges
  // 98 and king 6x6, within 1.5 times).
  double sample_share = 1;
  // States of all layers per second on one thread and one modulus a pass
  // (taskset -c 0: random 49 --edges 98 and king 7x7 give 1.1e7 to 1.9e7
  // with two moduli at once, which cost about a quarter more).
  double states_per_second = 1.4e7;
  // The share of a thread's rate each further thread adds: the rounds wait
  // for the slowest shard. Random networks of 40 to 49 nodes and 80 to 100
  // edges, 1e6 to 1.3e8 states counted in 0.1 to 12 s on one thread, ran
  // 5 to 10 times as fast on 15 threads and 1.15 to 1.6 on 2; random 30 /
  // 120, 7.6 times on 15.
  double thread_gain = 0.35;
  // The forecast builds layers until one holds more than this.
  std::size_t forecast_states = std::size_t{1} << 14;
  // Past them the largest layer is layer_factor * layer_growth^width states
  // (king grids 7x7, band networks, random networks of widths 12 to 16 have
  // 0.1 to 1.05 times that), for the bytes, which it keeps on the safe side.
  // A layer not built is on average layer_mean_share of the largest: the
  // totals of random networks of 30 to 49 nodes are 0.06 to 1 times that
  // (wide frontiers for long on dense ones, not on sparse ones).
  // foreseen_layer_states takes a layer from its own frontier's nodes
  // instead, layer_share * layer_growth^s. The share is the geometric mean
  // over 56 networks (random 40 / 80 to 100, 44 / 99 to 100 and 49 / 98 of
  // seeds 41 to 74, random 49 / 98 of seeds 1 to 16 too, king 7x7): their
  // layers past the forecast's hold 0.43 to 2.6 times what it foresees (no
  // trait of the network or of the layers built foretold which), king
  // 7x7's 1.3 times, but random 30 / 120's 0.9 to 6 times.
  double layer_growth = 3.2;
  double layer_factor = 0.8;
  double layer_mean_share = 0.3;
  double layer_share = 0.45;
  // The layers not built are foreseen by the share of the largest on
  // networks of this mean degree or more, by their frontiers' nodes on
  // networks of this or less, and between them by both, weighed in ratio.
  double dense_degree = 8;
  double sparse_degree = 4;
};

inline constexpr FrontierCounterRates kFrontierCounterRates{};

// Plans up to this wide count in every modulus at once (their layers are
// small); wider ones too when the forecast of their layers fits.
inline constexpr int kCounterAtOnceWidth = 13;

// The states expected (see above).
struct LayerForecast {
  double largest = 0;  // in the largest layer
  double total = 0;    // in all layers
  bool sure = false;   // every layer was built
  RateSample built{};  // the states built for it, and the seconds they took on one thread
};

// The slots in use after each step of `plan`: the frontier nodes of layer
// i + 1 at i, which both estimates extrapolate the layers not built by.
std::vector<int> frontier_sizes(const FrontierPlan& plan);

// The states foreseen in a layer not built whose frontier holds
// `frontier_nodes` nodes: layer_share * layer_growth^frontier_nodes.
double foreseen_layer_states(int frontier_nodes, const FrontierCounterRates& rates = kFrontierCounterRates);

// The forecast for `plan`, the layers built for it within `memory_budget`
// (at most kDefaultMemoryBudget).
LayerForecast forecast_layers(const FrontierPlan& plan, std::size_t memory_budget,
                              const FrontierCounterRates& rates = kFrontierCounterRates);

// The bytes one state of the largest layers costs with `moduli` moduli in
// a pass, in a plan `width` wide.
double bytes_per_state(int width, std::size_t moduli);

// Whether every one of `moduli` moduli is counted in one pass: for one
// modulus, a plan at most kCounterAtOnceWidth wide, or a forecast largest
// layer (`largest()`, asked only then) that fits `memory_budget` twice over.
template <class Largest>
bool every_modulus_at_once(int width, std::size_t moduli, std::size_t memory_budget, const Largest& largest) {
  return moduli == 1 || width <= kCounterAtOnceWidth ||
         largest() * bytes_per_state(width, moduli) <= static_cast<double>(memory_budget) / 2;
}

// The time and memory of counting `plan` (at most kMaxFrontierWidth
// wide, with steps) in `moduli` moduli on `threads` threads within
// `memory_budget`: all moduli in one pass where they fit, else one a pass.
// Its states a second are those the forecast's layers were built at (a
// timed sample of the counter's own loop on this network), times
// sample_share; the constant where they took too little time to trust.
// Its threads are worth thread_spread at thread_gain, at most the cores
// they are worth here (spread_here, estimate.h), measured where the count
// at the constants takes long enough to matter.
Estimate counter_estimate(const FrontierPlan& plan, std::size_t moduli, unsigned threads, std::size_t memory_budget,
                          const FrontierCounterRates& rates = kFrontierCounterRates);

}  // namespace priced_routes
