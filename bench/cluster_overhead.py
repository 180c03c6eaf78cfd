#!/usr/bin/env python3
"""The cluster build's overhead on one machine: 4 ranks of 3 threads against
1 rank of 12 threads, whole runs of priced-routes-mpi under mpirun, in turn
(1, 4, 1, 4, ...) so that a drift of the machine's speed falls on both.

For each network it prints the median wall seconds of each layout, the
median of the paired ratios (4 x 3 over 1 x 12) and the engine that counted,
and checks that both layouts printed the same answer as the plain program.
The networks are those the overhead is judged on: node-set counting of a
random 32-node network of degree 8, the frontier counter on a random 35-node
network of degree 6, and the walk at k = 2^31 - 1 on a random 49-node network
of degree 4 (its count by the frontier counter, both spread). --filter keeps
the networks whose name holds TEXT.

    bench/cluster_overhead.py [--build-bench DIR] [--build-mpi DIR] [--pairs N] [--seed S] [--filter TEXT]

Needs build-bench (make bench) and build-mpi (make mpi).
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

NETWORKS = [
    ("node sets, random 32 / 128", ["random", "32", "--edges", "128", "--weights", "1..1000"]),
    ("frontier counter, random 35 / 105", ["random", "35", "--edges", "105", "--weights", "1..1000"]),
    ("walk, random 49 / 98, k = 2^31 - 1", ["random", "49", "--edges", "98", "--weights", "1..1000",
                                            "--rank", "2147483647"]),
]
LAYOUTS = [(1, 12), (4, 3)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-bench", default="build-bench")
    parser.add_argument("--build-mpi", default="build-mpi")
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=32)
    parser.add_argument("--filter", default="")
    options = parser.parse_args()
    bench = pathlib.Path(options.build_bench)
    program = pathlib.Path(options.build_mpi) / "priced-routes-mpi"
    environment = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    # Ranks that wait in a collective yield their core, so that ranks sharing
    # one machine do not take it from each other's threads.
    mpirun = ["mpirun", "-q", "--oversubscribe", "--bind-to", "none", "--mca", "mpi_yield_when_idle", "1"]
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        print("| network | 1 x 12 s | 4 x 3 s | ratio | counted by |")
        print("|---|---|---|---|---|")
        for name, recipe in (network for network in NETWORKS if options.filter in network[0]):
            path = pathlib.Path(folder) / "network.txt"
            with open(path, "wb") as file:
                subprocess.run([str(bench / "bench" / "make-network"), *recipe, "--seed", str(options.seed)], stdout=file,
                               stderr=subprocess.DEVNULL, check=True)
            expected = subprocess.run([str(bench / "priced-routes"), "--quiet", str(path)], capture_output=True).stdout
            seconds = {layout: [] for layout in LAYOUTS}
            counted_by = ""
            for _ in range(options.pairs):
                for ranks, threads in LAYOUTS:
                    start = time.monotonic()
                    run = subprocess.run([*mpirun, "-np", str(ranks), str(program), "--explain", "--threads",
                                          str(threads), str(path)], capture_output=True, env=environment)
                    seconds[(ranks, threads)].append(time.monotonic() - start)
                    if run.stdout != expected:
                        print(f"MISMATCH on {name}, {ranks} x {threads}: {run.stdout!r} against {expected!r}")
                        failed = True
                    for line in run.stderr.decode().splitlines():
                        if line.startswith("priced-routes: engine: "):
                            counted_by = line.removeprefix("priced-routes: engine: ")
            ratios = [b / a for a, b in zip(seconds[LAYOUTS[0]], seconds[LAYOUTS[1]])]
            print(f"| {name} | {statistics.median(seconds[LAYOUTS[0]]):.2f} | "
                  f"{statistics.median(seconds[LAYOUTS[1]]):.2f} | {statistics.median(ratios):.2f} | {counted_by} |",
                  flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
