#include "choice/engine_registry.h"

#include "choice/solver.h"
#include "frontier/frontier_counter.h"
#include "frontier/frontier_engine.h"
#include "frontier/meet_in_middle.h"
#include "model/definition.h"
#include "subsets/node_set_counter.h"
#include "subsets/subset_engine.h"
#include "symmetry/near_complete.h"
#include "symmetry/twin_classes.h"
#include "walk/listing_engine.h"
#include "walk/threshold_walk.h"

namespace priced_routes {

namespace {

std::optional<Answer> definition_engine(const Network& network) { return definition_answer(network); }
std::optional<Answer> listing_engine(const Network& network) {
  return listing_answer(PreparedNetwork(network), network.k);
}
std::optional<Answer> subset_engine(const Network& network) {
  return subset_answer(PreparedNetwork(network), network.k);
}
std::optional<Answer> frontier_engine(const Network& network) {
  return frontier_answer(PreparedNetwork(network), network.k);
}
// The count from the first counter that answers (frontier, subset, listing).
std::optional<Answer> counted_answer(const PreparedNetwork& prepared) {
  std::optional<Answer> counted = frontier_answer(prepared, 0);
  if (!counted) counted = subset_answer(prepared, 0);
  if (!counted) counted = listing_answer(prepared, 0);
  return counted;
}
// That count, and the k-th from the threshold walk told it.
std::optional<Answer> threshold_engine(const Network& network) {
  const PreparedNetwork prepared(network);
  const std::optional<Answer> counted = counted_answer(prepared);
  if (!counted) return std::nullopt;
  ThresholdOptions options;
  if (counted->count.fits_word()) options.known_count = counted->count.low_word();
  const std::optional<RankedCost> ranked = threshold_kth(prepared, network.k, options);
  if (!ranked) return std::nullopt;
  return Answer{counted->count, ranked->kth};
}
// The count as for the threshold walk, the k-th by meeting in the middle.
std::optional<Answer> meet_in_middle_engine(const Network& network) {
  const PreparedNetwork prepared(network);
  const std::optional<Answer> counted = counted_answer(prepared);
  if (!counted) return std::nullopt;
  MeetInMiddleOptions options;
  if (counted->count.fits_word()) options.known_count = counted->count.low_word();
  const std::optional<RankedCost> ranked = meet_in_middle_kth(prepared, network.k, options);
  if (!ranked) return std::nullopt;
  return Answer{counted->count, ranked->kth};
}
std::optional<Answer> chosen_engine(const Network& network) { return answer_question(network); }

std::optional<WideCount> listing_counter(const Network& network) {
  const std::optional<Answer> answer = listing_answer(PreparedNetwork(network), 0);
  if (!answer) return std::nullopt;
  return answer->count;
}
std::optional<WideCount> subset_counter(const Network& network) {
  const std::optional<Answer> answer = subset_answer(PreparedNetwork(network), 0);
  if (!answer) return std::nullopt;
  return answer->count;
}
std::optional<WideCount> node_set_counter(const Network& network) { return node_set_count(PreparedNetwork(network)); }
std::optional<WideCount> frontier_counter(const Network& network) {
  const std::optional<Answer> answer = frontier_answer(PreparedNetwork(network), 0);
  if (!answer) return std::nullopt;
  return answer->count;
}
std::optional<WideCount> twin_class_counter(const Network& network) { return twin_class_count(PreparedNetwork(network)); }
std::optional<WideCount> near_complete_counter(const Network& network) {
  return near_complete_count(PreparedNetwork(network));
}

std::optional<WideCount> streaming_frontier_counter(const Network& network) {
  return frontier_counter_count(PreparedNetwork(network));
}

}  // namespace

const std::vector<NamedEngine>& all_engines() {
  static const std::vector<NamedEngine> engines = {
      {"definition", definition_engine},
      {"listing", listing_engine},
      {"subset", subset_engine},
      {"frontier", frontier_engine},
      {"threshold", threshold_engine},
      {"meet-in-middle", meet_in_middle_engine},
      {"chosen", chosen_engine},
  };
  return engines;
}

const std::vector<NamedCounter>& all_counters() {
  static const std::vector<NamedCounter> counters = {
      {"listing", listing_counter},
      {"subset", subset_counter},
      {"frontier", frontier_counter},
      {"twin-classes", twin_class_counter},
      {"near-complete", near_complete_counter},
      {"node-sets", node_set_counter},
      {"frontier-counter", streaming_frontier_counter},
  };
  return counters;
}

}  // namespace priced_routes
