// The commands rank 0 broadcasts to the other ranks of the cluster build
// (cluster_program.h): stop, with the exit status every rank ends with, or
// run a share of a spreading engine (choice/spreading.h) on a network.
//
// As bytes: the kind, then for a stop its status, for a run the SpreadRun's
// fields and the network (n, k and the whole weight matrix, 10 KB), each in
// this machine's byte order: the ranks of one job are taken to run on
// machines of one architecture, as MPI jobs of one binary do. Tested in
// tests/cluster/mpi_job_test.cpp.
#pragma once

#include <cstddef>
#include <vector>

#include "choice/spreading.h"
#include "model/network.h"

namespace priced_routes {

struct Command {
  enum class Kind : unsigned char { stop, run };
  Kind kind = Kind::stop;
  int status = 0;    // a stop's: the exit status of every rank
  SpreadRun run{};   // a run's
  Network network{}; // a run's, as read

  friend bool operator==(const Command& a, const Command& b) {
    return a.kind == b.kind && a.status == b.status && a.run == b.run && a.network.n == b.network.n &&
           a.network.k == b.network.k && a.network.weight == b.network.weight;
  }
};

std::vector<std::byte> encode(const Command& command);

// The command `bytes` hold; throws std::invalid_argument where they hold none.
Command decode(const std::vector<std::byte>& bytes);

}  // namespace priced_routes
