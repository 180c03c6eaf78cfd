// The cluster build's flow, `mpirun -np N priced-routes-mpi [OPTION]...
// [FILE]`: the same program as priced-routes (app/command_line.h), its
// output on rank 0 byte for byte and its exit status on every rank, with
// the engines that spread (choice/spreading.h) shared by every rank.
//
// Rank 0 runs the program's own flow (lead): it parses the options, reads
// the input, chooses and answers, and prints. Where the choice runs an
// engine that spreads, the ClusterSpreader broadcasts the run (command.h)
// and runs rank 0's share. The other ranks (follow) wait for rank 0's
// commands, run their share of each run, and go back to waiting; the last
// command is a stop with the program's exit status, which every rank then
// exits with. A mistake on the command line, a missing FILE or bad input
// is thus one line from rank 0 and the same status everywhere.
//
// A failure that rank 0's flow catches outside a run (as the plain
// program's main would) is the plain program's line, then the stop. A
// failure inside a run, on any rank, cannot be told to ranks that wait in a
// collective call: `end_job` then tells it in one line naming the rank and
// ends the whole job (MPI_Abort in mpi_main.cpp).
//
// For the tests, the environment variable PRICED_ROUTES_TEST_FAIL=R:HOW
// makes rank R (not 0) fail on its first run: HOW is `throw` (an
// exception), `memory` (std::bad_alloc), `thread` (an exception on a thread
// of its own, which ends in std::terminate) or `signal` (SIGSEGV). Tested
// by tests/cluster/cluster_runs.py.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "choice/spreading.h"
#include "kit/job.h"

namespace priced_routes {

// Tells why `rank` failed and ends the job; does not return.
using EndJob = std::function<void(int rank, std::string_view reason)>;

// Rank 0's side: tells every other rank each run and runs its own share.
class ClusterSpreader final : public Spreader {
 public:
  ClusterSpreader(Job& job, EndJob end_job) : job_(job), end_job_(std::move(end_job)) {}

  int ranks() const override { return job_.ranks(); }
  void ask(const Network& network) override { network_ = network; }
  std::optional<Answer> spread(const SpreadRun& run, const std::function<std::optional<Answer>(Job&)>& share) override;
  // The last command: every other rank exits with `status`.
  void stop(int status);

 private:
  Job& job_;
  EndJob end_job_;
  Network network_{};
};

// Rank 0: the program's flow on `arguments` (after the program's name); returns its exit status.
int lead(std::span<const char* const> arguments, Job& job, const EndJob& end_job);

// Every other rank: runs rank 0's commands until the stop; returns its status.
int follow(Job& job);

}  // namespace priced_routes
