#include "engine_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "choice/engine_catalogue.h"
#include "frontier/frontier_engine.h"
#include "model/route_graph.h"
#include "subsets/subset_engine.h"
#include "symmetry/near_complete.h"
#include "symmetry/twin_classes.h"
#include "walk/listing_engine.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

namespace {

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

// One engine or counter as the fuzzers run it: an engine may run where any
// of its limits admits the network.
template <class Function>
struct Checked {
  std::string_view name;
  Function run;
  std::vector<FuzzLimits> limits;
};

// A catalogue row's limits, or the definition's where it states none, so
// that a new engine is fuzzed from the start.
const std::vector<FuzzLimits>& row_limits(const CatalogueRow& row) {
  static const std::vector<FuzzLimits>& definition = catalogue_row("definition")->fuzz_limits;
  return row.fuzz_limits.empty() ? definition : row.fuzz_limits;
}

// Every engine of the catalogue that runs alone, then engines again with
// options that force their rare paths on the small networks fuzzing can
// afford, each with limits chosen so that one answer takes at most a few
// seconds under the sanitizers.
const std::vector<Checked<EngineFunction>>& checked_engines() {
  static const std::vector<Checked<EngineFunction>> engines = [] {
    std::vector<Checked<EngineFunction>> all;
    for (const CatalogueRow& row : engine_catalogue()) {
      if (!row.name.empty() && row.answer != nullptr) all.push_back({row.name, row.answer, row_limits(row)});
    }
    // Up to 19 passes (37 bits of cost, 2 per pass) instead of at most 3.
    all.push_back({"listing-small-windows", listing_in_small_windows, {{.max_routes = 10'000}}});
    // A pass stops just past k and windows of four buckets: many more passes.
    all.push_back({"threshold-small-windows", threshold_in_small_windows, {{.max_routes = 10'000}}});
    all.push_back({"frontier-1mb", frontier_in_1mb, catalogue_row("frontier")->fuzz_limits});
    // Sharing layers needs no long lists to go wrong: short ones keep the
    // three frontier runs of one network well inside the fuzzer's timeout.
    all.push_back({"frontier-shared", frontier_shared, {{.max_nodes = 9}, {.max_width = 8, .max_kept_costs = 10'000}}});
    // As the subset engine's own limits.
    all.push_back({"subset-1mb", subset_in_1mb, {{.max_nodes = 9}, {.max_nodes = 12, .max_kept_costs = 100'000}}});
    return all;
  }();
  return engines;
}

// Every counter of the catalogue, then the variants above, which decline at
// once past their limits and so meet networks of every size: the twin
// classes with 64 Ki states at most (the complete and multipartite networks
// of every size), near-complete taking every component by the frontier
// programme with 4096 states a layer at most.
const std::vector<Checked<CountFunction>>& checked_counters() {
  static const std::vector<Checked<CountFunction>> counters = [] {
    std::vector<Checked<CountFunction>> all;
    for (const CatalogueRow& row : engine_catalogue()) {
      if (!row.name.empty() && row.count != nullptr) all.push_back({row.name, row.count, row_limits(row)});
    }
    all.push_back({"twin-classes-64k", twin_classes_within_64k, {FuzzLimits{}}});
    all.push_back({"near-complete-frontier", near_complete_by_frontier, {FuzzLimits{}}});
    return all;
  }();
  return counters;
}

// The largest finite limit on `member` among the checked engines and
// counters, or none when all of them are unlimited: counting past it tells
// nothing more.
std::optional<std::uint64_t> largest_finite(std::uint64_t FuzzLimits::*member) {
  std::optional<std::uint64_t> largest;
  const auto take = [&](const std::vector<FuzzLimits>& rows) {
    for (const FuzzLimits& limits : rows) {
      if (limits.*member != kUnlimited) largest = std::max(largest.value_or(0), limits.*member);
    }
  };
  for (const auto& engine : checked_engines()) take(engine.limits);
  for (const auto& counter : checked_counters()) take(counter.limits);
  return largest;
}

bool within(const FuzzLimits& limits, const NetworkSize& size) {
  auto below = [](const std::optional<std::uint64_t>& measure, std::uint64_t limit) {
    return !measure || *measure <= limit;
  };
  return size.nodes <= limits.max_nodes && size.width <= limits.max_width &&
         size.kept_costs <= limits.max_kept_costs && size.rank <= limits.max_rank &&
         below(size.walks, limits.max_walks) &&
         below(size.routes, limits.max_routes);
}

bool admits(const std::vector<FuzzLimits>& rows, const NetworkSize& size) {
  return std::any_of(rows.begin(), rows.end(), [&](const FuzzLimits& limits) { return within(limits, size); });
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
  static const std::optional<std::uint64_t> walk_cap = largest_finite(&FuzzLimits::max_walks);
  static const std::optional<std::uint64_t> route_cap = largest_finite(&FuzzLimits::max_routes);
  const RouteGraph graph = route_graph(network);
  NetworkSize size;
  size.nodes = graph.n;
  size.edges = graph.edge_count();
  size.width = graph.n == 0 ? 0 : breadth_first_width(graph);
  if (network.k >= 1) {
    size.rank = static_cast<std::uint64_t>(network.k);
    size.kept_costs = std::min(size.rank, cost_values(graph));
  }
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
  for (const auto& checked : checked_engines()) {
    if (checked.name == engine) return admits(checked.limits, size);
  }
  for (const auto& checked : checked_counters()) {
    if (checked.name == engine) return admits(checked.limits, size);
  }
  return admits(row_limits(*catalogue_row("definition")), size);
}

std::optional<Answer> first_answer(const Network& network) {
  const NetworkSize size = network_size(network);
  for (const auto& engine : checked_engines()) {
    if (!admits(engine.limits, size)) continue;
    if (std::optional<Answer> answer = engine.run(network)) return answer;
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
  for (const auto& engine : checked_engines()) {
    const bool admitted = admits(engine.limits, size);
    outcomes.push_back({engine.name, admitted, admitted ? engine.run(network) : std::nullopt});
  }
  // Counters answer the count alone: a counter's row is the engine's name with " count" after it.
  std::vector<std::string> counter_names;
  for (const auto& counter : checked_counters()) counter_names.push_back(std::string(counter.name) + " count");
  for (std::size_t i = 0; i < checked_counters().size(); ++i) {
    const bool admitted = admits(checked_counters()[i].limits, size);
    std::optional<Answer> counted;
    if (admitted) {
      if (const std::optional<WideCount> count = checked_counters()[i].run(network)) counted = Answer{*count, {}};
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
