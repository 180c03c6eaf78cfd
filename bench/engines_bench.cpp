// engines-bench: Google Benchmark timings of every registered engine
// (src/choice/engine_registry.h) on the same few generated networks, each asked for its
// middle rank. The networks and their ranks are made once, before any timing;
// an engine that declines a network is reported as skipped for it.
// Sized so that the definition finishes each in well under a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "choice/engine_registry.h"
#include "choice/solver.h"
#include "network_generator.h"

namespace priced_routes {

namespace {

std::vector<NetworkRecipe> recipes() {
  NetworkRecipe complete{.family = NetworkFamily::complete, .rows = 10, .min_weight = 1, .max_weight = 1000};
  NetworkRecipe grid{.family = NetworkFamily::grid, .rows = 5, .columns = 5, .min_weight = 1, .max_weight = 1000};
  NetworkRecipe ladder{.family = NetworkFamily::grid, .rows = 2, .columns = 16, .min_weight = 1, .max_weight = 1000};
  NetworkRecipe king{.family = NetworkFamily::king_grid, .rows = 4, .columns = 4, .min_weight = 1, .max_weight = 9};
  NetworkRecipe random{
      .family = NetworkFamily::random, .rows = 30, .edges = 45, .min_weight = 1, .max_weight = 1000, .relabel = true};
  NetworkRecipe sparse{.family = NetworkFamily::random, .rows = 40, .edges = 60, .min_weight = 1, .max_weight = 1000};
  return {complete, grid, ladder, king, random, sparse};
}

void time_engine(benchmark::State& state, EngineFunction engine, const Network& network) {
  for (auto _ : state) {
    std::optional<Answer> answer = engine(network);
    if (!answer) {
      state.SkipWithError("the engine declined this network");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

}  // namespace

}  // namespace priced_routes

int main(int argc, char** argv) {
  using namespace priced_routes;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::vector<Network> networks;
  std::vector<std::string> names;
  for (NetworkRecipe recipe : recipes()) {
    Network network = generate_network(recipe);
    network.k = recipe.k = middle_rank(answer_question(network).count);
    networks.push_back(network);
    names.push_back(recipe_name(recipe));
  }
  for (const NamedEngine& engine : all_engines()) {
    for (std::size_t i = 0; i < networks.size(); ++i) {
      const std::string name = std::string(engine.name) + "/" + names[i];
      benchmark::RegisterBenchmark(name.c_str(), time_engine, engine.answer, networks[i])
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
