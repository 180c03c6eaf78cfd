// What every step of one choice reads (the network prepared once, its rank,
// the options resolved, and the walk's rates as its quick listing measured
// them), and what the count stage hands the k-th cost stage. The choice rule (solver.h), its race (race.h) and every engine's
// estimate and run in the catalogue (engine_catalogue.h) take these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kit/progress.h"
#include "model/answer.h"
#include "model/prepared_network.h"
#include "model/wide_count.h"
#include "walk/walk_rates.h"

namespace priced_routes {

class Spreader;

struct Question {
  const PreparedNetwork& network;
  std::int32_t k;
  unsigned threads;           // at least 1
  std::size_t memory_budget;  // bytes
  ProgressSink* progress;     // may be null
  double allowance_scale;     // scales every allowance of a race
  WalkRates rates;            // listing's and the threshold walk's, measured or the constants
  Spreader* spreader = nullptr;  // the ranks of a job that spreading engines share (spreading.h); null: this process alone
};

// What the count stage gave: the count, and the whole answer where listing counted.
struct Counted {
  WideCount count;
  std::optional<Answer> answer;  // the whole answer, when the counting run gave the k-th too
};

}  // namespace priced_routes
