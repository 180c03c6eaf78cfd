/*
 * Runs the program on rank 0 and a command loop on the other ranks. lead gives the program's flow
 * a ClusterSpreader, which broadcasts each run before taking part in it; follow receives that
 * command, rebuilds the same network and joins the same engine. Both sides must make their
 * collective calls in the same order, so each command is one broadcast, followed by the run's own
 * calls, until the stop ends the loop.
 */
#include "cluster/cluster_program.h"

#include <csignal>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "app/filter.h"
#include "cluster/command.h"

namespace priced_routes {

namespace {

void broadcast_command(Job& job, const Command& command) {
  std::vector<std::byte> bytes = encode(command);
  job.broadcast(bytes);
}

// PRICED_ROUTES_TEST_FAIL=R:HOW, on rank R: fails as HOW says (see the header).
void fail_if_told(int rank) {
  // With "2:memory", rank 2 throws std::bad_alloc and the others return here. Text without a
  // colon, or naming another rank, does nothing; a HOW that matches none of the tests below ends
  // in the plain exception.
  const char* told = std::getenv("PRICED_ROUTES_TEST_FAIL");
  if (told == nullptr) return;
  const std::string_view text = told;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(0, colon) != std::to_string(rank)) return;
  const std::string_view how = text.substr(colon + 1);
  if (how == "memory") throw std::bad_alloc();
  // The exception leaves the thread's function, which calls std::terminate, so no catch around
  // this call can see it.
  if (how == "thread") std::thread([] { throw std::runtime_error("failing on a thread, as told"); }).join();
  if (how == "signal") std::raise(SIGSEGV);
  throw std::runtime_error("failing, as told");
}

}  // namespace

std::optional<Answer> ClusterSpreader::spread(const SpreadRun& run,
                                              const std::function<std::optional<Answer>(Job&)>& share) {
  // The command goes out before the share starts: the others wait in follow's broadcast, and a
  // collective call of the engine would otherwise meet that one. The network sent is the last one
  // given to ask, so ask has to come first.
  broadcast_command(job_, {.kind = Command::Kind::run, .run = run, .network = network_});
  // The other ranks are inside the run's collective calls now: a failure
  // here cannot reach them but by ending the job.
  try {
    return share(job_);
  } catch (...) {
    end_job_(job_.rank(), failure_reason(std::current_exception()));
    // Reached only if end_job_ returns; the failure then still goes up to the caller.
    throw;
  }
}

void ClusterSpreader::stop(int status) { broadcast_command(job_, {.kind = Command::Kind::stop, .status = status}); }

int lead(std::span<const char* const> arguments, Job& job, const EndJob& end_job) {
  ClusterSpreader spreader(job, end_job);
  // Stays 1 when run_program throws, so a failure caught here ends every rank with status 1.
  int status = 1;
  try {
    status = run_program(arguments, {}, &spreader);
  } catch (...) {
    complain(stderr, kProgramName, failure_reason(std::current_exception()));
  }
  // Sent after success and failure alike, because the other ranks leave their loop only on a stop.
  spreader.stop(status);
  return status;
}

int follow(Job& job) {
  bool first_run = true;
  for (;;) {
    std::vector<std::byte> bytes;
    job.broadcast(bytes);
    const Command command = decode(bytes);
    if (command.kind == Command::Kind::stop) return command.status;
    if (first_run) {
      first_run = false;
      // Called after the command is received and before the share, so the rank fails while the
      // others are entering the run.
      fail_if_told(job.rank());
    }
    // Prepared afresh for each run, since every command carries its own network.
    const PreparedNetwork prepared(command.network);
    const std::optional<Deadline> deadline = spread_deadline(command.run);
    // The answer is dropped: what this rank contributes goes through `job`, and rank 0 returns the
    // result. The deadline counts from this rank's receipt of the command.
    run_spread_share(prepared, command.run, job, deadline ? &*deadline : nullptr);
  }
}

}  // namespace priced_routes
