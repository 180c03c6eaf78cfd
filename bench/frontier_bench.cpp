// Times the frontier engine on the networks it is meant for and prints, per
// run: the network, the rank, the plan's width, seconds (best of three),
// peak memory, the widest layer, and the answer. Ranks "mid" and "last" are
// taken from a count-only run first (k = 0 keeps no cost lists), which is
// not timed. Then, on networks small enough for the definition, the ratio
// of the definition's time to the frontier engine's.
//
//   build-bench/frontier_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "definition.h"
#include "frontier_engine.h"
#include "network_generator.h"

namespace {

enum class Rank { first, million, mid, last, int_max };

struct BenchCase {
  NetworkRecipe recipe;
  Rank rank;
};

std::int32_t rank_for(const Network& network, Rank rank) {
  constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
  if (rank == Rank::first) return 1;
  if (rank == Rank::million) return 1000000;
  if (rank == Rank::int_max) return kIntMax;
  Network count_only = network;
  count_only.k = 0;
  const std::optional<Answer> answer = frontier_answer(count_only);
  if (!answer || !answer->count.fits_word()) return kIntMax;
  const std::uint64_t count = answer->count.low_word();
  const std::uint64_t wanted = rank == Rank::mid ? (count + 1) / 2 : count;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(wanted, kIntMax));
}

// The best of three runs of `run`, in seconds.
template <class Run>
double best_seconds(const Run& run) {
  double best = std::numeric_limits<double>::max();
  for (int repeat = 0; repeat < 3; ++repeat) {
    const auto started = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  return best;
}

std::string named(const NetworkRecipe& recipe, std::int32_t k) {
  NetworkRecipe with_rank = recipe;
  with_rank.k = k;
  return recipe_name(with_rank);
}

}  // namespace

int main() {
  const NetworkRecipe grid{.family = NetworkFamily::grid, .rows = 7, .columns = 7, .max_weight = 9, .relabel = true};
  const NetworkRecipe king{.family = NetworkFamily::king_grid, .rows = 7, .columns = 7, .max_weight = 5, .relabel = true};
  const NetworkRecipe small_grid{.family = NetworkFamily::grid, .rows = 6, .columns = 6, .max_weight = 1000, .relabel = true};
  const NetworkRecipe ladder{.family = NetworkFamily::grid, .rows = 2, .columns = 24, .max_weight = 1000, .relabel = true};
  const std::vector<BenchCase> targets = {
      {grid, Rank::first},       {grid, Rank::million},     {grid, Rank::int_max},
      {king, Rank::first},       {king, Rank::million},     {king, Rank::int_max},
      {small_grid, Rank::mid},   {small_grid, Rank::last},  {ladder, Rank::mid},
      {ladder, Rank::last},
  };
  for (const BenchCase& bench : targets) {
    Network network = generate_network(bench.recipe);
    network.k = rank_for(network, bench.rank);
    FrontierStats stats;
    std::optional<Answer> answer;
    const double seconds = best_seconds([&] { answer = frontier_answer(network, {.stats = &stats}); });
    std::printf("%-40s width %2d  %8.3f s  %8.1f MB  %9zu states  %10zu entries  count %s  kth %s\n",
                named(bench.recipe, network.k).c_str(), stats.width, seconds,
                static_cast<double>(stats.peak_bytes) / 1e6, stats.peak_states, stats.peak_list_entries,
                answer ? answer->count.to_string().c_str() : "declined",
                answer && answer->kth ? std::to_string(*answer->kth).c_str() : "-1");
  }

  const std::vector<BenchCase> small = {
      {{.family = NetworkFamily::grid, .rows = 5, .columns = 5, .max_weight = 9, .relabel = true}, Rank::mid},
      {{.family = NetworkFamily::king_grid, .rows = 4, .columns = 4, .max_weight = 5, .relabel = true}, Rank::mid},
      {{.family = NetworkFamily::complete, .rows = 9, .max_weight = 100}, Rank::mid},
      {{.family = NetworkFamily::random, .rows = 24, .edges = 40, .max_weight = 100}, Rank::mid},
  };
  for (const BenchCase& bench : small) {
    Network network = generate_network(bench.recipe);
    network.k = rank_for(network, bench.rank);
    const double frontier = best_seconds([&] { frontier_answer(network); });
    const double definition = best_seconds([&] { definition_answer(network); });
    std::printf("%-40s definition %8.4f s  frontier %8.4f s  ratio %8.1f\n", named(bench.recipe, network.k).c_str(),
                definition, frontier, definition / frontier);
  }
}

