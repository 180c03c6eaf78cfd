#include "engine_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engines.h"
#include "listing_engine.h"
#include "route_graph.h"

namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

struct EngineLimits {
  std::string_view engine;
  int max_nodes;
  std::uint64_t max_walks;
  std::uint64_t max_routes;
};

// The definition's limits, also those of every engine without a row. The
// walk limit lies just above 109,601, the walks of a complete network of 9
// nodes, so that every network fuzz_input answers (n <= 9) is answered by
// every engine; one such run takes tens of milliseconds under the sanitizers.
constexpr EngineLimits kDefaultLimits{"", kMaxNode, 120'000, kUnlimited};

// One row per engine whose cost follows something else; the owners of the
// engines tune their rows.
constexpr std::array kEngineLimits = {
    EngineLimits{"definition", kDefaultLimits.max_nodes, kDefaultLimits.max_walks, kDefaultLimits.max_routes},
    // Listing cuts every walk that can no longer reach n: its work follows the routes.
    EngineLimits{"listing", kMaxNode, kUnlimited, 50'000},
    // Up to 19 passes (37 bits of cost, 2 per pass) instead of at most 3.
    EngineLimits{"listing-small-windows", kMaxNode, kUnlimited, 10'000},
    // The program's choice answers at least as fast as listing.
    EngineLimits{"chosen", kMaxNode, kUnlimited, 50'000},
    // These two bound their own work and memory, and decline beyond them.
    EngineLimits{"frontier", kMaxNode, kUnlimited, kUnlimited},
    EngineLimits{"subset", kMaxNode, kUnlimited, kUnlimited},
};

// Listing with four buckets per histogram and eight kept costs, so that
// nearly every rank takes refining passes, and with two threads after a
// serial trial of 16 steps, so that nearly every network is shared out:
// paths the default options take only on networks too large to fuzz.
std::optional<Answer> listing_in_small_windows(const Network& network) {
  return listing_answer(network, {.threads = 2, .histogram_bits = 2, .kept_costs = 8, .serial_steps = 16});
}

// The registry, then registered engines again with options that force
// their rare paths on the small networks fuzzing can afford.
const std::vector<NamedEngine>& checked_engines() {
  static const std::vector<NamedEngine> engines = [] {
    std::vector<NamedEngine> all = all_engines();
    all.push_back({"listing-small-windows", listing_in_small_windows});
    return all;
  }();
  return engines;
}

const EngineLimits& limits_of(std::string_view engine) {
  const auto* row = std::find_if(kEngineLimits.begin(), kEngineLimits.end(),
                                 [engine](const EngineLimits& limits) { return limits.engine == engine; });
  return row == kEngineLimits.end() ? kDefaultLimits : *row;
}

// The largest finite limit on `member` among the checked engines, or
// none when all of them are unlimited: counting past it tells nothing more.
std::optional<std::uint64_t> largest_finite(std::uint64_t EngineLimits::*member) {
  std::optional<std::uint64_t> largest;
  for (const NamedEngine& engine : checked_engines()) {
    const std::uint64_t limit = limits_of(engine.name).*member;
    if (limit != kUnlimited) largest = std::max(largest.value_or(0), limit);
  }
  return largest;
}

// Counts the simple paths that start at `node` and avoid `visited` (which
// holds node), as the definition walks them: through the target and on.
// Stops once `count` exceeds `cap`.
void count_walks(const RouteGraph& graph, int node, NodeSet visited, std::uint64_t cap, std::uint64_t& count) {
  ++count;
  for (NodeSet next = graph.neighbours[static_cast<std::size_t>(node)] & ~visited; next != 0 && count <= cap;
       next &= next - 1) {
    const int to = std::countr_zero(next);
    count_walks(graph, to, visited | node_bit(to), cap, count);
  }
}

// Counts the simple routes from `node` to the target avoiding `visited`;
// a walk that can no longer reach the target is cut at once, so every call
// that goes on finds a route. Stops once `count` exceeds `cap`.
void count_routes(const RouteGraph& graph, int node, NodeSet visited, std::uint64_t cap, std::uint64_t& count) {
  if (node == graph.n) {
    ++count;
    return;
  }
  if ((reachable(graph, node, ~visited) & node_bit(graph.n)) == 0) return;
  for (NodeSet next = graph.neighbours[static_cast<std::size_t>(node)] & ~visited; next != 0 && count <= cap;
       next &= next - 1) {
    const int to = std::countr_zero(next);
    count_routes(graph, to, visited | node_bit(to), cap, count);
  }
}

std::string answer_text(const std::optional<Answer>& answer) {
  if (!answer) return "declined";
  return "count " + answer->count.to_string() + ", k-th " + (answer->kth ? std::to_string(*answer->kth) : "none");
}

}  // namespace

NetworkSize network_size(const Network& network) {
  static const std::optional<std::uint64_t> walk_cap = largest_finite(&EngineLimits::max_walks);
  static const std::optional<std::uint64_t> route_cap = largest_finite(&EngineLimits::max_routes);
  const RouteGraph graph = route_graph(network);
  NetworkSize size;
  size.nodes = graph.n;
  size.edges = graph.edge_count();
  auto count = [&](auto counter, const std::optional<std::uint64_t>& cap) -> std::optional<std::uint64_t> {
    if (!cap) return std::nullopt;
    std::uint64_t found = 0;
    if (graph.n != 0) counter(graph, 1, node_bit(1), *cap, found);
    return found;
  };
  size.walks = count(count_walks, walk_cap);
  size.routes = count(count_routes, route_cap);
  return size;
}

bool engine_admits(std::string_view engine, const NetworkSize& size) {
  const EngineLimits& limits = limits_of(engine);
  auto within = [](const std::optional<std::uint64_t>& measure, std::uint64_t limit) {
    return !measure || *measure <= limit;
  };
  return size.nodes <= limits.max_nodes && within(size.walks, limits.max_walks) &&
         within(size.routes, limits.max_routes);
}

std::optional<Answer> first_answer(const Network& network) {
  const NetworkSize size = network_size(network);
  for (const NamedEngine& engine : checked_engines()) {
    if (!engine_admits(engine.name, size)) continue;
    if (std::optional<Answer> answer = engine.answer(network)) return answer;
  }
  return std::nullopt;
}

std::optional<Answer> check_engines_agree(const Network& network, std::string_view origin) {
  const NetworkSize size = network_size(network);
  struct Outcome {
    std::string_view engine;
    bool admitted;
    std::optional<Answer> answer;
  };
  std::vector<Outcome> outcomes;
  for (const NamedEngine& engine : checked_engines()) {
    const bool admitted = engine_admits(engine.name, size);
    outcomes.push_back({engine.name, admitted, admitted ? engine.answer(network) : std::nullopt});
  }
  const auto first = std::find_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.answer; });
  if (first == outcomes.end()) return std::nullopt;
  const bool agree = std::all_of(outcomes.begin(), outcomes.end(),
                                 [&](const Outcome& o) { return !o.answer || *o.answer == *first->answer; });
  if (agree) return first->answer;

  std::fprintf(stderr, "engines disagree%s%.*s\n", origin.empty() ? "" : " on ", static_cast<int>(origin.size()),
               origin.data());
  auto counted = [](const std::optional<std::uint64_t>& measure) {
    return measure ? std::to_string(*measure) : std::string("uncounted");
  };
  std::fprintf(stderr, "size: %d nodes, %d edges, %s walks, %s routes (counts stop past the limits)\n", size.nodes,
               size.edges, counted(size.walks).c_str(), counted(size.routes).c_str());
  for (const Outcome& outcome : outcomes) {
    std::fprintf(stderr, "  %.*s: %s\n", static_cast<int>(outcome.engine.size()), outcome.engine.data(),
                 outcome.admitted ? answer_text(outcome.answer).c_str() : "skipped");
  }
  std::fprintf(stderr, "input:\n%s", full_input_text(network).c_str());
  std::abort();
}

std::string full_input_text(const Network& network) {
  std::string triples;
  int m = 0;
  for (int x = 0; x < kTableSize; ++x) {
    for (int y = x; y < kTableSize; ++y) {
      const Weight w = network.weight[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
      if (w == 0) continue;
      triples += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + "\n";
      ++m;
    }
  }
  return std::to_string(network.n) + " " + std::to_string(m) + " " + std::to_string(network.k) + "\n" + triples;
}
