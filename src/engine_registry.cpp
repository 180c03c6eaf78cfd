/*
 * Gives each engine the same signature, so that callers can loop over one table of names and
 * functions. The listing, subset and frontier wrappers prepare the network and pass its own k; the
 * other two hand it on as it is.
 */
#include "engine_registry.h"

#include "definition.h"
#include "frontier_engine.h"
#include "listing_engine.h"
#include "solver.h"
#include "subset_engine.h"

namespace priced_routes {

namespace {

std::optional<Answer> definition_engine(const Network& network) { return definition_answer(network); }
std::optional<Answer> listing_engine(const Network& network) {
  // The prepared network is a temporary that lives until the call returns.
  return listing_answer(PreparedNetwork(network), network.k);
}
std::optional<Answer> subset_engine(const Network& network) {
  return subset_answer(PreparedNetwork(network), network.k);
}
std::optional<Answer> frontier_engine(const Network& network) {
  return frontier_answer(PreparedNetwork(network), network.k);
}
std::optional<Answer> chosen_engine(const Network& network) { return answer_question(network); }

}  // namespace

const std::vector<NamedEngine>& all_engines() {
  // Built once, on the first call; the reference returned stays valid until static objects are
  // destroyed at exit.
  static const std::vector<NamedEngine> engines = {
      {"definition", definition_engine},
      {"listing", listing_engine},
      {"subset", subset_engine},
      {"frontier", frontier_engine},
      {"chosen", chosen_engine},
  };
  return engines;
}

}  // namespace priced_routes
