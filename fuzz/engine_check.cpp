#include "engine_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "choice/engine_registry.h"
#include "frontier/frontier_engine.h"
#include "model/route_graph.h"
#include "subsets/subset_engine.h"
#include "symmetry/near_complete.h"
#include "symmetry/twin_classes.h"
#include "walk/listing_engine.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();


struct EngineLimits {
  std::string_view engine;
  int max_nodes = kMaxNode;
  int max_width = kMaxNode;
  std::uint64_t max_kept_costs = kUnlimited;
  std::uint64_t max_walks = kUnlimited;
  std::uint64_t max_routes = kUnlimited;
};

// The definition's limits, also those of every engine without a row. The
// walk limit lies just above 109,601, the walks of a complete network of 9
// nodes, so that every network fuzz_input answers (n <= 9) is answered by
// every engine; one such run takes tens of milliseconds under the sanitizers.
constexpr EngineLimits kDefaultLimits{.engine = "", .max_walks = 120'000};

// Rows for engines whose cost follows something else, chosen so that one
// answer takes at most a few seconds under the sanitizers; an engine runs
// where any of its rows admits the network. The owners of the engines tune
// their rows.
constexpr std::array kEngineLimits = {
    EngineLimits{.engine = "definition", .max_walks = kDefaultLimits.max_walks},
    // Listing cuts every walk that can no longer reach n: its work follows the routes.
    EngineLimits{.engine = "listing", .max_routes = 50'000},
    // Up to 19 passes (37 bits of cost, 2 per pass) instead of at most 3.
    EngineLimits{.engine = "listing-small-windows", .max_routes = 10'000},
    // The threshold walk's work follows k, its count's the counting engines':
    // its count comes from frontier, subset or listing, the first that answers.
    EngineLimits{.engine = "threshold", .max_nodes = 9},
    EngineLimits{.engine = "threshold", .max_routes = 50'000},
    // Meeting in the middle: states follow the width, lists about the root
    // of k; its count is the threshold row's.
    EngineLimits{.engine = "meet-in-middle", .max_nodes = 9},
    EngineLimits{.engine = "meet-in-middle", .max_width = 10, .max_routes = 50'000},
    // A pass stops just past k and windows of four buckets: many more passes.
    EngineLimits{.engine = "threshold-small-windows", .max_routes = 10'000},
    // Frontier states grow with the width, their cost lists with k and the
    // spread of the weights: a king grid of 5x5 (width 10) with weights to
    // 1000 and the largest k takes seconds, a grid of 7x7 (width 8) up to
    // ten, and a king grid of 4x10 with weights to 2^31 - 1 and that k
    // fills the memory budget.
    EngineLimits{.engine = "frontier", .max_nodes = 9},
    EngineLimits{.engine = "frontier", .max_width = 10, .max_kept_costs = 100'000},
    EngineLimits{.engine = "frontier-1mb", .max_nodes = 9},
    EngineLimits{.engine = "frontier-1mb", .max_width = 10, .max_kept_costs = 100'000},
    // The frontier counter keeps no costs: its work follows the states alone
    // (a king grid of 5x5, width 10, takes well under a second).
    EngineLimits{.engine = "frontier-counter", .max_width = 10},
    // Sharing layers needs no long lists to go wrong: short ones keep the
    // three frontier runs of one network well inside the fuzzer's timeout.
    EngineLimits{.engine = "frontier-shared", .max_nodes = 9},
    EngineLimits{.engine = "frontier-shared", .max_width = 8, .max_kept_costs = 10'000},
    // Subset layers grow as 2^(n-2): 12 nodes take seconds at the middle rank.
    EngineLimits{.engine = "subset", .max_nodes = 9},
    EngineLimits{.engine = "subset", .max_nodes = 12, .max_kept_costs = 100'000},
    EngineLimits{.engine = "subset-1mb", .max_nodes = 9},
    EngineLimits{.engine = "subset-1mb", .max_nodes = 12, .max_kept_costs = 100'000},
    // Node sets: 2^(n-2) sets, n - 3 products over their edges each, in one
    // to three passes: 16 nodes take a second under the sanitizers.
    EngineLimits{.engine = "node-sets", .max_nodes = 16},
    // The program's choice picks listing wherever listing is fast in a
    // release build, which under the sanitizers can take minutes (a grid of
    // 6x7 with weights to 1000 at the middle rank): so only where listing
    // runs. Past its quick trial (kQuickListingSteps) it also counts with
    // frontier or subset there.
    EngineLimits{.engine = "chosen", .max_nodes = 9},
    EngineLimits{.engine = "chosen", .max_routes = 50'000},
    // Twin classes: up to 2^14 * 14 states where no node has a twin; the
    // variant with 64 Ki states at most declines at once past them, so it
    // meets the complete and multipartite networks of every size.
    EngineLimits{.engine = "twin-classes", .max_nodes = 16},
    EngineLimits{.engine = "twin-classes-64k"},
    // Near-complete: the linear forests among the missing pairs, at most a
    // few million on 10 nodes; the variant that takes every component by
    // the frontier programme with 4096 states a layer at most declines
    // soon past them.
    EngineLimits{.engine = "near-complete", .max_nodes = 10},
    EngineLimits{.engine = "near-complete-frontier"},
};

// Listing with four buckets per histogram and eight kept costs, so that
// nearly every rank takes refining passes, and with two threads after a
// serial trial of 16 steps, so that nearly every network is shared out:
// paths the default options take only on networks too large to fuzz.
std::optional<Answer> listing_in_small_windows(const Network& network) {
  return listing_answer(PreparedNetwork(network), network.k, {.threads = 2, .histogram_bits = 2, .kept_costs = 8, .serial_steps = 16});
}

// The threshold walk stopping as soon as it has met k costs, with four
// buckets per histogram, eight kept costs and two threads after 16 steps
// alone: brackets that miss, stopped passes and narrowing on every network.
// Its count is the listing engine's.
std::optional<Answer> threshold_in_small_windows(const Network& network) {
  const PreparedNetwork prepared(network);
  const std::optional<Answer> counted = listing_answer(prepared, 0);
  const std::optional<RankedCost> ranked = threshold_kth(
      prepared, network.k,
      {.threads = 2, .early_stop_factor = 1, .histogram_bits = 2, .kept_costs = 8, .serial_steps = 16});
  if (!counted || !ranked) return std::nullopt;
  return Answer{counted->count, ranked->kth};
}

// The counting engines with a memory budget of 1 MB, so that they decline
// midway (or answer within it) on networks of a few thousand states; the
// subset engine also on three threads that share every layer, which its
// defaults do only on networks too large to fuzz.
constexpr std::size_t kTightBudget = std::size_t{1} << 20;
std::optional<Answer> frontier_in_1mb(const Network& network) {
  return frontier_answer(PreparedNetwork(network), network.k, {.memory_budget = kTightBudget});
}
// The frontier engine with every layer shared by three threads (the
// default shares only layers of thousands of states).
std::optional<Answer> frontier_shared(const Network& network) {
  return frontier_answer(PreparedNetwork(network), network.k, {.threads = 3, .serial_states = 0});
}
std::optional<Answer> subset_in_1mb(const Network& network) {
  return subset_answer(PreparedNetwork(network), network.k,
                       {.memory_budget = kTightBudget, .threads = 3, .steps_per_thread = 1});
}

// Counters with limits low enough to fuzz them on networks of any size.
std::optional<WideCount> twin_classes_within_64k(const Network& network) {
  return twin_class_count(PreparedNetwork(network), {.max_states = std::size_t{1} << 16});
}
std::optional<WideCount> near_complete_by_frontier(const Network& network) {
  return near_complete_count(PreparedNetwork(network), {.largest_walk = 0, .max_frontier_states = 4096});
}

// The registry's counters, then the variants above.
const std::vector<NamedCounter>& checked_counters() {
  static const std::vector<NamedCounter> counters = [] {
    std::vector<NamedCounter> all = all_counters();
    all.push_back({"twin-classes-64k", twin_classes_within_64k});
    all.push_back({"near-complete-frontier", near_complete_by_frontier});
    return all;
  }();
  return counters;
}

// The registry, then registered engines again with options that force
// their rare paths on the small networks fuzzing can afford.
const std::vector<NamedEngine>& checked_engines() {
  static const std::vector<NamedEngine> engines = [] {
    std::vector<NamedEngine> all = all_engines();
    all.push_back({"listing-small-windows", listing_in_small_windows});
    all.push_back({"threshold-small-windows", threshold_in_small_windows});
    all.push_back({"frontier-1mb", frontier_in_1mb});
    all.push_back({"frontier-shared", frontier_shared});
    all.push_back({"subset-1mb", subset_in_1mb});
    return all;
  }();
  return engines;
}

// The rows of an engine: its own, or the default when it has none.
std::vector<EngineLimits> limits_of(std::string_view engine) {
  std::vector<EngineLimits> rows;
  std::copy_if(kEngineLimits.begin(), kEngineLimits.end(), std::back_inserter(rows),
               [engine](const EngineLimits& limits) { return limits.engine == engine; });
  if (rows.empty()) rows.push_back(kDefaultLimits);
  return rows;
}

// The largest finite limit on `member` among the checked engines, or
// none when all of them are unlimited: counting past it tells nothing more.
std::optional<std::uint64_t> largest_finite(std::uint64_t EngineLimits::*member) {
  std::optional<std::uint64_t> largest;
  for (const NamedEngine& engine : checked_engines()) {
    for (const EngineLimits& limits : limits_of(engine.name)) {
      if (limits.*member != kUnlimited) largest = std::max(largest.value_or(0), limits.*member);
    }
  }
  return largest;
}

bool within(const EngineLimits& limits, const NetworkSize& size) {
  auto below = [](const std::optional<std::uint64_t>& measure, std::uint64_t limit) {
    return !measure || *measure <= limit;
  };
  return size.nodes <= limits.max_nodes && size.width <= limits.max_width &&
         size.kept_costs <= limits.max_kept_costs && below(size.walks, limits.max_walks) &&
         below(size.routes, limits.max_routes);
}

// Counts the simple paths that start at `node` and avoid `visited` (which
// holds node), as the definition walks them: through the target and on.
// Stops once `count` exceeds `cap`.
void count_walks(const RouteGraph& graph, int node, NodeSet visited, std::uint64_t cap, std::uint64_t& count) {
  ++count;
  for (NodeSet next = graph.neighbours[at(node)] & ~visited; next != 0 && count <= cap;
       next &= next - 1) {
    const int to = std::countr_zero(next);
    count_walks(graph, to, visited | node_bit(to), cap, count);
  }
}

// The widest frontier of one order of the edges reachable from node 1:
// nodes numbered breadth-first from node 1, edges taken by the numbers of
// their ends, a node on the frontier from its first edge to its last.
// Frontier engines choose among several orders, so theirs is about as wide
// or narrower.
int breadth_first_width(const RouteGraph& graph) {
  std::array<int, kTableSize> position{};  // 1-based place in the order, 0 when unreached
  std::vector<int> order{1};
  position[1] = 1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (NodeSet next = graph.neighbours[at(order[i])]; next != 0; next &= next - 1) {
      const int to = std::countr_zero(next);
      if (position[at(to)] != 0) continue;
      order.push_back(to);
      position[at(to)] = static_cast<int>(order.size());
    }
  }
  // Edge e (1-based) joins x, the earlier end, to a later neighbour; the
  // edges of x come in order of their other ends' positions.
  std::array<int, kTableSize> first{};
  std::array<int, kTableSize> last{};
  int edge = 0;
  for (const int x : order) {
    NodeSet later = 0;  // bit p: the neighbour at position p comes after x
    for (NodeSet rest = graph.neighbours[at(x)]; rest != 0; rest &= rest - 1) {
      const int p = position[at(std::countr_zero(rest))];
      if (p > position[at(x)]) later |= node_bit(p);
    }
    for (; later != 0; later &= later - 1) {
      ++edge;
      for (const int node : {x, order[at(std::countr_zero(later) - 1)]}) {
        if (first[at(node)] == 0) first[at(node)] = edge;
        last[at(node)] = edge;
      }
    }
  }
  std::vector<int> change(at(edge) + 2, 0);  // nodes joining minus nodes leaving the frontier, by edge
  for (const int node : order) {
    if (first[at(node)] == 0) continue;
    ++change[at(first[at(node)])];
    --change[at(last[at(node)] + 1)];
  }
  int width = 0;
  int open = 0;
  for (const int delta : change) width = std::max(width, open += delta);
  return width;
}

// How many values the cost of a route can take at most: costs lie from 0
// to the sum of the n - 1 largest weights, as a route has at most n - 1 edges.
std::uint64_t cost_values(const RouteGraph& graph) {
  std::vector<Weight> weights;
  for (int x = 1; x <= graph.n; ++x) {
    for (int y = x + 1; y <= graph.n; ++y) {
      if (graph.has_edge(x, y)) weights.push_back(graph.weight[at(x)][at(y)]);
    }
  }
  const auto longest = std::min(weights.size(), at(std::max(graph.n - 1, 0)));
  std::partial_sort(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(longest), weights.end(),
                    std::greater<>());
  std::uint64_t values = 1;
  for (std::size_t i = 0; i < longest; ++i) values += static_cast<std::uint64_t>(weights[i]);
  return values;
}

// Counts the simple routes from `node` to the target avoiding `visited`;
// a walk that can no longer reach the target is cut at once, so every call
// that goes on finds a route. Stops once `count` exceeds `cap`.
void count_routes(const RouteGraph& graph, int node, NodeSet visited, std::uint64_t cap, std::uint64_t& count) {
  if (node == graph.n) {
    ++count;
    return;
  }
  if ((reachable(graph, node, ~visited, node_bit(graph.n)) & node_bit(graph.n)) == 0) return;
  for (NodeSet next = graph.neighbours[at(node)] & ~visited; next != 0 && count <= cap;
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
  size.width = graph.n == 0 ? 0 : breadth_first_width(graph);
  if (network.k >= 1) size.kept_costs = std::min(static_cast<std::uint64_t>(network.k), cost_values(graph));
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
  const std::vector<EngineLimits> rows = limits_of(engine);
  return std::any_of(rows.begin(), rows.end(), [&](const EngineLimits& limits) { return within(limits, size); });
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
  // Counters answer the count alone: a counter's row is the engine's name with " count" after it.
  std::vector<std::string> counter_names;
  for (const NamedCounter& counter : checked_counters()) counter_names.push_back(std::string(counter.name) + " count");
  for (std::size_t i = 0; i < checked_counters().size(); ++i) {
    const bool admitted = engine_admits(checked_counters()[i].name, size);
    std::optional<Answer> counted;
    if (admitted) {
      if (const std::optional<WideCount> count = checked_counters()[i].count(network)) counted = Answer{*count, {}};
    }
    outcomes.push_back({counter_names[i], admitted, counted});
  }
  const auto first = std::find_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.answer; });
  if (first == outcomes.end()) return std::nullopt;
  const auto counts_only = outcomes.begin() + static_cast<std::ptrdiff_t>(checked_engines().size());
  const bool agree = std::all_of(outcomes.begin(), counts_only,
                                 [&](const Outcome& o) { return !o.answer || *o.answer == *first->answer; }) &&
                     std::all_of(counts_only, outcomes.end(),
                                 [&](const Outcome& o) { return !o.answer || o.answer->count == first->answer->count; });
  if (agree && first < counts_only) return first->answer;
  if (agree) return std::nullopt;  // only counters answered: there is no agreed k-th cost

  std::fprintf(stderr, "engines disagree%s%.*s\n", origin.empty() ? "" : " on ", static_cast<int>(origin.size()),
               origin.data());
  auto counted = [](const std::optional<std::uint64_t>& measure) {
    return measure ? std::to_string(*measure) : std::string("uncounted");
  };
  std::fprintf(stderr, "size: %d nodes, %d edges, width %d, %llu kept costs, %s walks, %s routes (counts stop "
               "past the limits)\n", size.nodes, size.edges, size.width,
               static_cast<unsigned long long>(size.kept_costs), counted(size.walks).c_str(),
               counted(size.routes).c_str());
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
      const Weight w = network.weight[at(x)][at(y)];
      if (w == 0) continue;
      triples += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + "\n";
      ++m;
    }
  }
  return std::to_string(network.n) + " " + std::to_string(m) + " " + std::to_string(network.k) + "\n" + triples;
}

}  // namespace priced_routes
