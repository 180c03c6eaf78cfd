// run-engine: answers program input on standard input with one engine of the
// registry (src/engine_registry.h), printing the program's two lines, so that whole
// runs of the engines can be timed one against another (bench/compare.py).
//
//   run-engine NAME           answer with the engine called NAME
//   run-engine --count NAME   count with the counter called NAME: the count,
//                             then -1 as the second line (it gives no cost)
//   run-engine --list         the registered names, one a line
//
// Exit status: 0 answered, 1 unreadable input or output, 2 usage or an unknown
// name, 3 the engine declined the network. Time and memory are the engine's.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "engine_registry.h"
#include "filter.h"

namespace priced_routes {

namespace {

const NamedEngine* find_engine(std::string_view name) {
  for (const NamedEngine& engine : all_engines()) {
    if (engine.name == name) return &engine;
  }
  return nullptr;
}

const NamedCounter* find_counter(std::string_view name) {
  for (const NamedCounter& counter : all_counters()) {
    if (counter.name == name) return &counter;
  }
  return nullptr;
}

int run_counter(const char* name) {
  const NamedCounter* counter = find_counter(name);
  if (counter == nullptr) {
    std::fprintf(stderr, "run-engine: no counter \"%s\"; the registered ones are:\n", name);
    for (const NamedCounter& known : all_counters()) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(known.name.size()), known.name.data());
    }
    return 2;
  }
  auto count_only = [counter](const Network& network) -> std::optional<Answer> {
    const std::optional<WideCount> count = counter->count(network);
    if (!count) return std::nullopt;
    return Answer{*count, std::nullopt};
  };
  return run_filter("run-engine", count_only, std::string(name) + " declined the network");
}

void list_engines(std::FILE* out) {
  for (const NamedEngine& engine : all_engines()) {
    std::fprintf(out, "%.*s\n", static_cast<int>(engine.name.size()), engine.name.data());
  }
}

}  // namespace

}  // namespace priced_routes

int main(int argc, char** argv) {
  using namespace priced_routes;
  if (argc == 3 && std::string_view(argv[1]) == "--count") return run_counter(argv[2]);
  if (argc != 2) {
    std::fputs("usage: run-engine NAME < input, run-engine --count NAME < input, or run-engine --list\n", stderr);
    return 2;
  }
  const std::string_view name = argv[1];
  if (name == "--list") {
    list_engines(stdout);
    return 0;
  }
  const NamedEngine* engine = find_engine(name);
  if (engine == nullptr) {
    std::fprintf(stderr, "run-engine: no engine \"%s\"; the registered ones are:\n", argv[1]);
    list_engines(stderr);
    return 2;
  }
  return run_filter("run-engine", engine->answer, std::string(name) + " declined the network");
}
