// Spreading: how the choice hands an engine's run to every rank of a job
// (kit/job.h), where the cluster build runs it (src/cluster/).
//
// Rank 0 alone chooses. Where the engine it runs spreads over ranks, its
// way in the catalogue asks the Spreader to tell the other ranks what to
// run (a SpreadRun: the engine and the options every rank must share), and
// runs its own share on the job the Spreader gives, the others theirs
// (run_spread_share, from the network as read, which every rank prepares
// alike). Every decision stays on rank 0, so ranks cannot disagree on what
// to run. Engines that do not spread run on rank 0 alone while the others
// wait. Without a Spreader (the plain program) every run is this process's.
//
// Node-set counting, the streaming frontier counter, listing and the
// threshold walk spread; another engine joins by its Engine in
// spreads_over_ranks and run_spread_share once its options take a Job.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "choice/engine_catalogue.h"
#include "kit/deadline.h"
#include "kit/job.h"
#include "kit/progress.h"
#include "model/answer.h"
#include "model/network.h"
#include "model/prepared_network.h"
#include "model/wide_count.h"

namespace priced_routes {

// One spread run: what every rank needs besides the network.
struct SpreadRun {
  Engine engine = Engine::none;
  std::int32_t k = 0;              // the rank asked of the walks; 0: the count alone
  unsigned threads = 1;            // each rank's
  std::size_t memory_budget = 0;   // each rank's, in bytes
  double seconds_left = -1;        // the run's allowance from when it is told; negative: none

  friend bool operator==(const SpreadRun&, const SpreadRun&) = default;
};

// Rank 0's side of a job: tells the other ranks to run their share of
// `run`, runs its own by `share` on the job they share, and returns what it
// gave. A failure inside `share` on rank 0 cannot be told to ranks that wait
// inside a collective call: the cluster build then ends the whole job.
class Spreader {
 public:
  virtual ~Spreader() = default;
  virtual int ranks() const = 0;
  // The network as read, which the runs that follow are on (the solver tells it first).
  virtual void ask(const Network& network) = 0;
  virtual std::optional<Answer> spread(const SpreadRun& run, const std::function<std::optional<Answer>(Job&)>& share) = 0;
};

// Whether `engine`'s run spreads over the ranks of a job.
bool spreads_over_ranks(Engine engine);

// The stages (kit/progress.h) of the work that the cluster build shares
// among machines: node-set counting and listing (prefixes: the sets' or the
// routes' count follows), the streaming frontier counter and the threshold
// walk.
inline constexpr std::string_view kNodeSetStagePrefix = "counting the priced routes over the 2^";
inline constexpr std::string_view kFrontierCounterStage =
    "counting the priced routes over the frontier states, two layers at a time";
inline constexpr std::string_view kListingStagePrefix = "listing ";
inline constexpr std::string_view kThresholdStage = "walking the routes cheaper than the k-th cost";

// Whether a stage so named is work the cluster build would share.
bool cluster_would_share(std::string_view stage);

// The deadline a rank gives `run`, from when it was told: none without an allowance.
std::optional<Deadline> spread_deadline(const SpreadRun& run);

// A rank's share of `run` on `job`: the answer
// as far as the engine gives it (a counter's count with no k-th cost, the
// threshold walk's k-th cost with a count of 0); rank 0 also tells
// `progress`, if any.
std::optional<Answer> run_spread_share(const PreparedNetwork& network, const SpreadRun& run, Job& job,
                                       const Deadline* deadline, ProgressSink* progress = nullptr);

// Where `spreader` is given and `engine` spreads: `run` told to every rank
// and each rank's share run; else the whole of `run` on this process.
std::optional<Answer> spread_answer(const PreparedNetwork& network, const SpreadRun& run, Spreader* spreader,
                                    const Deadline* deadline, ProgressSink* progress);

}  // namespace priced_routes
