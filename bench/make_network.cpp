// make-network: prints program input for a recipe of bench/network_generator.h.
//
//   make-network FAMILY SIZE [--edges E] [--missing P] [--paths P] [--path-length L]
//                [--weights LO..HI] [--rank K|middle] [--seed S] [--relabel]
//                [--count-with ENGINE]
//
//   FAMILY SIZE:  complete N [--missing P] | random N --edges E | grid RxC | king RxC
//                 | ladder C (or 2xC) | hub RxC (a grid and a node joined to all)
//                 | multipartite A,B,... (complete, parts of A, B, ... nodes)
//                 | cliques CxS [--paths P] [--path-length L] (C cliques of S nodes in a
//                   chain, P paths of L edges between neighbours; 1 and 2 unless given)
//   --missing:    complete networks leave out P distinct random pairs
//   --weights:    the range weights are drawn from, 1..1000 unless given
//   --rank:       k, 1 unless given; "middle" counts the priced routes first,
//                 asks for the middle one (capped at 2147483647) and tells the
//                 count on standard error: "make-network: N priced routes"
//   --count-with: the registered engine that counts for "middle"; the program's
//                 own choice (answer_question) unless given
//
// Exit status: 0 printed, 1 output failed, 2 bad arguments, 3 the counting
// engine is unknown or declined.
// Time and memory: the generator's, plus the counting engine's for "middle".
// Run by bench/compare.py for every recipe.
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "choice/engine_registry.h"
#include "choice/solver.h"
#include "network_generator.h"

namespace priced_routes {

namespace {

constexpr const char* kUsage =
    "usage: make-network FAMILY SIZE [--edges E] [--missing P] [--paths P] [--path-length L]\n"
    "                    [--weights LO..HI] [--rank K|middle] [--seed S] [--relabel]\n"
    "                    [--count-with ENGINE]\n"
    "  FAMILY SIZE: complete N [--missing P] | random N --edges E | grid RxC | king RxC\n"
    "               | ladder C (or 2xC) | hub RxC | multipartite A,B,...\n"
    "               | cliques CxS [--paths P] [--path-length L]\n";

template <typename Integer>
std::optional<Integer> parse_integer(std::string_view text) {
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "A<sep>B" as two integers, e.g. "6x5" or "1..1000".
template <typename Integer>
std::optional<std::pair<Integer, Integer>> parse_pair(std::string_view text, std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const auto first = parse_integer<Integer>(text.substr(0, at));
  const auto second = parse_integer<Integer>(text.substr(at + separator.size()));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

// Sets the family and its sizes; false when the size is not of the family's form.
bool read_shape(NetworkRecipe& recipe, std::string_view family, std::string_view size) {
  if (family == "complete" || family == "random") {
    recipe.family = family == "complete" ? NetworkFamily::complete : NetworkFamily::random;
    const auto nodes = parse_integer<int>(size);
    if (!nodes) return false;
    recipe.rows = *nodes;
    return true;
  }
  if (family == "ladder") {
    recipe.family = NetworkFamily::grid;
    recipe.rows = 2;
    const auto columns = parse_integer<int>(size.starts_with("2x") ? size.substr(2) : size);
    if (!columns) return false;
    recipe.columns = *columns;
    return true;
  }
  if (family == "multipartite") {
    recipe.family = NetworkFamily::multipartite;
    for (std::size_t parts = 0; !size.empty(); ++parts) {
      const std::size_t comma = size.find(',');
      const auto part = parse_integer<int>(size.substr(0, comma));
      if (!part || *part < 1 || parts == recipe.parts.size()) return false;
      recipe.parts[parts] = *part;
      size = comma == std::string_view::npos ? std::string_view() : size.substr(comma + 1);
      if (comma != std::string_view::npos && size.empty()) return false;  // a trailing comma
    }
    return recipe.parts[0] > 0;
  }
  if (family == "grid" || family == "king" || family == "hub" || family == "cliques") {
    recipe.family = family == "grid"   ? NetworkFamily::grid
                    : family == "king" ? NetworkFamily::king_grid
                    : family == "hub"  ? NetworkFamily::hub_grid
                                       : NetworkFamily::clique_chain;
    const auto shape = parse_pair<int>(size, "x");
    if (!shape) return false;
    recipe.rows = shape->first;
    recipe.columns = shape->second;
    return true;
  }
  return false;
}

// As read_shape, and false unless every size is at least 1.
bool set_shape(NetworkRecipe& recipe, std::string_view family, std::string_view size) {
  return read_shape(recipe, family, size) && recipe.rows >= 1 && recipe.columns >= 1;
}

// The parsed command line; `error` says what was wrong, empty when nothing was.
struct Arguments {
  NetworkRecipe recipe;
  bool middle = false;  // --rank middle
  std::string count_with;  // empty: the program's own choice
  std::string error;
};

Arguments parse_arguments(const std::vector<std::string_view>& words) {
  Arguments arguments;
  NetworkRecipe& recipe = arguments.recipe;
  recipe.min_weight = 1;
  recipe.max_weight = 1000;
  auto fail = [&](std::string message) {
    arguments.error = std::move(message);
    return arguments;
  };
  if (words.size() < 2) return fail("a family and a size are needed");
  if (!set_shape(recipe, words[0], words[1])) {
    return fail("not a family and size: " + std::string(words[0]) + " " + std::string(words[1]));
  }
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string_view option = words[i];
    if (option == "--relabel") {
      recipe.relabel = true;
      continue;
    }
    if (i + 1 == words.size()) return fail("no value after " + std::string(option));
    const std::string_view value = words[++i];
    bool valid = true;
    if (option == "--edges" || option == "--missing" || option == "--paths" || option == "--path-length") {
      const auto number = parse_integer<int>(value);
      valid = number.has_value() && *number >= 0;
      if (valid) {
        int& field = option == "--edges"     ? recipe.edges
                     : option == "--missing" ? recipe.missing
                     : option == "--paths"   ? recipe.paths
                                             : recipe.path_length;
        field = *number;
      }
    } else if (option == "--weights") {
      const auto range = parse_pair<Weight>(value, "..");
      valid = range && range->first <= range->second;
      if (valid) std::tie(recipe.min_weight, recipe.max_weight) = *range;
    } else if (option == "--rank") {
      const auto rank = parse_integer<std::int32_t>(value);
      arguments.middle = value == "middle";
      valid = rank || arguments.middle;
      if (rank) recipe.k = *rank;
    } else if (option == "--seed") {
      const auto seed = parse_integer<std::uint64_t>(value);
      valid = seed.has_value();
      if (valid) recipe.seed = *seed;
    } else if (option == "--count-with") {
      arguments.count_with = value;
    } else {
      return fail("unknown option " + std::string(option));
    }
    if (!valid) return fail("bad value for " + std::string(option) + ": " + std::string(value));
  }
  if (recipe.family == NetworkFamily::random && recipe.edges <= 0) return fail("random networks need --edges");
  if (recipe.missing > 0 && recipe.family != NetworkFamily::complete) return fail("--missing is for complete networks");
  return arguments;
}

// The number of priced routes by the named engine, or by the program's choice.
std::optional<WideCount> count_routes(const Network& network, const std::string& engine_name) {
  if (engine_name.empty()) return answer_question(network).count;
  for (const NamedEngine& engine : all_engines()) {
    if (engine.name != engine_name) continue;
    const std::optional<Answer> answer = engine.answer(network);
    if (!answer) return std::nullopt;
    return answer->count;
  }
  return std::nullopt;
}

}  // namespace

}  // namespace priced_routes

int main(int argc, char** argv) {
  using namespace priced_routes;
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  const Arguments arguments = parse_arguments(words);
  if (!arguments.error.empty()) {
    std::fprintf(stderr, "make-network: %s\n%s", arguments.error.c_str(), kUsage);
    return 2;
  }
  Network network;
  try {
    network = generate_network(arguments.recipe);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "make-network: %s\n", error.what());
    return 2;
  }
  if (arguments.middle) {
    const std::optional<WideCount> count = count_routes(network, arguments.count_with);
    if (!count) {
      std::fprintf(stderr, "make-network: engine \"%s\" is not registered or declined to count\n",
                   arguments.count_with.c_str());
      return 3;
    }
    network.k = middle_rank(*count);
    std::fprintf(stderr, "make-network: %s priced routes\n", count->to_string().c_str());
  }
  std::fputs(input_text(network).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
