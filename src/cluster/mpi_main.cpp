// priced-routes-mpi: the cluster build's main (cluster_program.h tells the
// flow). MPI is initialised for threads whose collectives all come from
// the main thread (MPI_THREAD_FUNNELED); rank 0 leads, the others follow.
//
// A failure that cannot be told to every rank by a stop ends the job: an
// exception that escapes a follower or a run, an exception on a worker
// thread (std::terminate), a fault signal, each as one line
// "priced-routes: rank R: reason" on standard error and MPI_Abort with
// status 1, which ends every rank (`mpirun -q` keeps Open MPI's own notice
// of the abort back).
#include <malloc.h>
#include <mpi.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/filter.h"
#include "cluster/cluster_program.h"
#include "cluster/mpi_job.h"
#include "kit/memory_budget.h"
#include "model/network.h"

namespace {

using namespace priced_routes;

int this_rank = 0;

[[noreturn]] void end_job(int rank, std::string_view reason) {
  std::fprintf(stderr, "%.*s: rank %d: %.*s\n", static_cast<int>(kProgramName.size()), kProgramName.data(), rank,
               static_cast<int>(reason.size()), reason.data());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::_Exit(1);
}

// The fault signals' line, written before any signal can come: a handler
// may only write.
char signal_line[128];

extern "C" void on_fault_signal(int signal) {
  const std::size_t length = std::strlen(signal_line);
  const ssize_t written = write(STDERR_FILENO, signal_line, length);
  static_cast<void>(written);
  static_cast<void>(signal);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::_Exit(1);
}

void install_handlers() {
  std::set_terminate([] { end_job(this_rank, failure_reason(std::current_exception())); });
  std::snprintf(signal_line, sizeof signal_line, "%.*s: rank %d: a fault signal\n", static_cast<int>(kProgramName.size()),
                kProgramName.data(), this_rank);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, on_fault_signal);
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS || provided < MPI_THREAD_FUNNELED) {
    std::fprintf(stderr, "%s: MPI gives no threads\n", kProgramName.data());
    return 1;
  }
  MpiJob job;
  this_rank = job.rank();
  install_handlers();
  int status = 1;
  try {
    if (address_space_limit()) mallopt(M_ARENA_MAX, 1);
    if (job.rank() == 0) {
      const std::span<const char* const> arguments(argv, argc > 0 ? at(argc) : 0);
      status = lead(arguments.empty() ? arguments : arguments.subspan(1), job, end_job);
    } else {
      status = follow(job);
    }
  } catch (...) {
    end_job(job.rank(), failure_reason(std::current_exception()));
  }
  MPI_Finalize();
  return status;
}
