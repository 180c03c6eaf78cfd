// Times the frontier engine on the networks it is meant for and prints, per
// run: the network, the rank, the plan's width, seconds, peak memory, the
// widest layer, and the answer. Ranks "mid" and "last" are taken from a
// count-only run first (k = 0 keeps no cost lists).
//
//   build-bench/frontier_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "frontier_engine.h"
#include "network_generator.h"

namespace {

enum class Rank { first, mid, last, int_max };

struct BenchCase {
  NetworkRecipe recipe;
  Rank rank;
};

std::int32_t rank_for(const Network& network, Rank rank) {
  constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
  if (rank == Rank::first) return 1;
  if (rank == Rank::int_max) return kIntMax;
  Network count_only = network;
  count_only.k = 0;
  const std::optional<Answer> answer = frontier_answer(count_only);
  if (!answer || !answer->count.fits_word()) return kIntMax;
  const std::uint64_t count = answer->count.low_word();
  const std::uint64_t wanted = rank == Rank::mid ? (count + 1) / 2 : count;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(wanted, kIntMax));
}

}  // namespace

int main() {
  auto recipe = [](NetworkFamily family, int rows, int columns, Weight max_weight) {
    NetworkRecipe r;
    r.family = family;
    r.rows = rows;
    r.columns = columns;
    r.max_weight = max_weight;
    r.relabel = true;
    return r;
  };
  const std::vector<BenchCase> cases = {
      {recipe(NetworkFamily::grid, 7, 7, 9), Rank::first},
      {recipe(NetworkFamily::grid, 7, 7, 9), Rank::mid},
      {recipe(NetworkFamily::grid, 7, 7, 9), Rank::int_max},
      {recipe(NetworkFamily::king_grid, 7, 7, 5), Rank::first},
      {recipe(NetworkFamily::king_grid, 7, 7, 5), Rank::mid},
      {recipe(NetworkFamily::king_grid, 7, 7, 5), Rank::int_max},
      {recipe(NetworkFamily::grid, 6, 6, 1000), Rank::mid},
      {recipe(NetworkFamily::grid, 6, 6, 1000), Rank::last},
      {recipe(NetworkFamily::grid, 2, 24, 1000), Rank::mid},
      {recipe(NetworkFamily::grid, 2, 24, 1000), Rank::last},
  };
  for (const BenchCase& bench : cases) {
    Network network = generate_network(bench.recipe);
    network.k = rank_for(network, bench.rank);
    FrontierStats stats;
    const auto started = std::chrono::steady_clock::now();
    const std::optional<Answer> answer = frontier_answer(network, {.stats = &stats});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    NetworkRecipe named = bench.recipe;
    named.k = network.k;
    std::printf("%-40s width %2d  %8.3f s  %8.1f MB  %9zu states  %10zu entries  count %s  kth %s\n",
                recipe_name(named).c_str(), stats.width, took.count(),
                static_cast<double>(stats.peak_bytes) / 1e6, stats.peak_states, stats.peak_list_entries,
                answer ? answer->count.to_string().c_str() : "declined",
                answer && answer->kth ? std::to_string(*answer->kth).c_str() : "-1");
  }
}
