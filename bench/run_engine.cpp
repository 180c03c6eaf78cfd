// run-engine: answers program input on standard input with one engine of the
// registry (src/choice/engine_registry.h), printing the program's two lines, so
// that whole runs of the engines can be timed one against another
// (bench/compare.py).
//
//   run-engine NAME          answer with the engine called NAME
//   run-engine --count NAME  only the count, with the counter called NAME
//                            (engine_registry.h, all_counters()): the count
//                            line, then -1
//   run-engine --list        every engine of the catalogue that runs alone, one
//                            a line: its name, a tab, and what it gives ("count",
//                            "k-th cost" or "count and k-th cost"); every one
//                            that gives the k-th cost answers with run-engine
//                            NAME, every one that gives a count but the
//                            definition and the choice counts with --count NAME
//
// Exit status: 0 answered, 1 unreadable input or output, 2 usage or an unknown
// name, 3 the engine declined the network. Time and memory are the engine's.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/filter.h"
#include "choice/engine_catalogue.h"
#include "choice/engine_registry.h"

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

void list_engines(std::FILE* out) {
  for (const NamedEngine& engine : all_engines()) {
    std::fprintf(out, "%.*s\n", static_cast<int>(engine.name.size()), engine.name.data());
  }
}

void list_catalogue(std::FILE* out) {
  for (const CatalogueRow& row : engine_catalogue()) {
    if (row.name.empty()) continue;
    const std::string_view gives = gives_words(row.gives);
    std::fprintf(out, "%.*s\t%.*s\n", static_cast<int>(row.name.size()), row.name.data(),
                 static_cast<int>(gives.size()), gives.data());
  }
}

void list_counters(std::FILE* out) {
  for (const NamedCounter& counter : all_counters()) {
    std::fprintf(out, "%.*s\n", static_cast<int>(counter.name.size()), counter.name.data());
  }
}

// The count through the filter, as an answer without a k-th cost: the
// count line, then "-1", as any engine asked k = 0 prints.
int run_counter(const NamedCounter& counter) {
  const auto count = [&counter](const Network& network) -> std::optional<Answer> {
    const std::optional<WideCount> counted = counter.count(network);
    if (!counted) return std::nullopt;
    return Answer{*counted, std::nullopt};
  };
  return run_filter("run-engine", count, std::string(counter.name) + " declined the network");
}

}  // namespace

}  // namespace priced_routes

int main(int argc, char** argv) {
  using namespace priced_routes;
  const bool counting = argc == 3 && std::string_view(argv[1]) == "--count";
  if (argc != 2 && !counting) {
    std::fputs("usage: run-engine NAME < input, run-engine --count NAME < input, or run-engine --list\n", stderr);
    return 2;
  }
  if (counting) {
    const NamedCounter* counter = find_counter(argv[2]);
    if (counter == nullptr) {
      std::fprintf(stderr, "run-engine: no counter \"%s\"; the registered ones are:\n", argv[2]);
      list_counters(stderr);
      return 2;
    }
    return run_counter(*counter);
  }
  const std::string_view name = argv[1];
  if (name == "--list") {
    list_catalogue(stdout);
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
