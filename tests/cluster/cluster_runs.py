#!/usr/bin/env python3
"""Whole runs of priced-routes-mpi under mpirun against priced-routes.

For each network (one per engine that spreads, and some that run on rank 0
alone) and each number of ranks, the cluster build's standard output and
exit status must be the plain program's, byte for byte. Its error paths (a
bad option, a missing FILE, bad input, a rank that fails as
PRICED_ROUTES_TEST_FAIL tells it) must end every rank with one line on
standard error and the status, within a timeout: no rank may hang.

usage: cluster_runs.py PLAIN MPI EXAMPLES_DIR MPIEXEC [MPIEXEC_FLAG]...
"""
import os
import subprocess
import sys
import tempfile

TIMEOUT = 60  # seconds for one run; a hang fails the test instead of holding it


def lcg_network(nodes, edges, seed, weights=1000, k=None):
    """A connected random network: a path through every node, then random edges, weights 1..weights."""
    state = seed

    def draw(bound):
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        return (state >> 33) % bound

    pairs = {(i, i + 1) for i in range(1, nodes)}
    while len(pairs) < edges:
        x, y = 1 + draw(nodes), 1 + draw(nodes)
        if x != y:
            pairs.add((min(x, y), max(x, y)))
    lines = [f"{x} {y} {1 + draw(weights)}" for x, y in sorted(pairs)]
    rank = k if k is not None else 1 + draw(100)
    return f"{nodes} {len(lines)} {rank}\n" + "\n".join(lines) + "\n"


def grid_network(rows, columns):
    node = lambda r, c: r * columns + c + 1
    lines = []
    for r in range(rows):
        for c in range(columns):
            if c + 1 < columns:
                lines.append(f"{node(r, c)} {node(r, c + 1)} {1 + (r * 7 + c * 3) % 9}")
            if r + 1 < rows:
                lines.append(f"{node(r, c)} {node(r + 1, c)} {1 + (r * 5 + c * 11) % 13}")
    return f"{rows * columns} {len(lines)} 40\n" + "\n".join(lines) + "\n"


class Runs:
    def __init__(self, plain, mpi, examples, mpiexec):
        self.plain, self.mpi, self.examples, self.mpiexec = plain, mpi, examples, mpiexec
        self.faults = []

    def run(self, command, stdin=b""):
        try:
            done = subprocess.run(command, input=stdin, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return None
        return done.returncode, done.stdout, done.stderr.decode(errors="replace")

    def on_ranks(self, ranks, arguments, environment=()):
        exports = [flag for name in environment for flag in ("-x", name)]
        return self.mpiexec + ["-np", str(ranks)] + exports + [self.mpi] + arguments

    def fault(self, what, message):
        self.faults.append(f"{what}: {message}")
        print(f"FAIL {what}: {message}", flush=True)

    def agrees(self, name, arguments, stdin=b"", engine=None):
        plain = self.run([self.plain, "--explain"] + arguments, stdin)
        for ranks in (1, 2, 3):
            what = f"{name} on {ranks} ranks"
            cluster = self.run(self.on_ranks(ranks, ["--explain"] + arguments), stdin)
            if cluster is None:
                self.fault(what, "no end within the timeout")
            elif cluster[:2] != plain[:2]:
                self.fault(what, f"status and output {cluster[:2]} against the plain program's {plain[:2]}")
            elif engine is not None and f"ranks: {ranks};" not in cluster[2]:
                self.fault(what, f"--explain tells no ranks:\n{cluster[2]}")
            # On two ranks or more the engine's lead is clear, and it runs without an
            # allowance that a loaded machine could make it overrun.
            elif engine is not None and ranks > 1 and not any(
                    f"{told} {engine}" in cluster[2] for told in ("engine:", "by")):
                self.fault(what, f"not answered by {engine}:\n{cluster[2]}")
            else:
                print(f"ok   {what}", flush=True)

    def ends(self, name, arguments, status, line, stdin=b"", environment=()):
        what = f"{name} on 3 ranks"
        cluster = self.run(self.on_ranks(3, arguments, environment), stdin)
        if cluster is None:
            self.fault(what, "no end within the timeout")
            return
        lines = cluster[2].splitlines()
        if cluster[0] != status or cluster[1] != b"" or len(lines) != 1 or not lines[0].startswith(line):
            self.fault(what, f"status {cluster[0]}, output {cluster[1]!r}, standard error {cluster[2]!r}; "
                             f"expected status {status} and one line beginning {line!r}")
        else:
            print(f"ok   {what}", flush=True)


def main():
    plain, mpi, examples = sys.argv[1:4]
    runs = Runs(plain, mpi, examples, sys.argv[4:])
    with tempfile.TemporaryDirectory() as folder:
        def written(name, text):
            path = os.path.join(folder, name)
            with open(path, "w") as file:
                file.write(text)
            return path

        dense = written("dense.txt", lcg_network(24, 96, 7))
        runs.agrees("node sets, dense network of 24 nodes", [dense], engine="node sets")
        runs.agrees("node sets, two threads a rank", ["--threads", "2", dense], engine="node sets")
        runs.agrees("node sets from standard input", ["-"], stdin=open(dense, "rb").read(), engine="node sets")
        sparse = written("sparse.txt", lcg_network(42, 80, 5))
        runs.agrees("frontier counter, sparse network of 42 nodes", ["--threads", "1", sparse], engine="frontier counter")
        runs.agrees("frontier counter, two threads a rank", ["--threads", "2", sparse], engine="frontier counter")
        walked = written("walked.txt", lcg_network(40, 80, 3, k=2000000))
        runs.agrees("threshold walk, random 40 nodes", [walked], engine="threshold walk")
        runs.agrees("threshold walk, two threads a rank", ["--threads", "2", walked], engine="threshold walk")
        listed = written("listed.txt", lcg_network(10, 45, 3, k=400000))
        runs.agrees("listing, complete network of 10 nodes", [listed], engine="listing")
        runs.agrees("grid of 5x6", [written("grid.txt", grid_network(5, 6))])
        runs.agrees("dense network of 14 nodes (counted on rank 0 alone)", [written("near.txt", lcg_network(14, 89, 4, k=5))])
        runs.agrees("triangle (quick listing)", [os.path.join(examples, "triangle.txt")])
        runs.agrees("help", ["--help"])

        # The plain program's own lines for its mistakes; every rank ends with its status.
        runs.ends("a bad option", ["--threads", "0", dense], 2, "priced-routes: option '--threads' takes")
        runs.ends("a missing FILE", [os.path.join(folder, "absent.txt")], 1, "priced-routes: cannot open ")
        runs.ends("bad input", [], 1, "priced-routes: line 1, column 5: ", stdin=b"3 1 x\n")
        for how, reason in (("throw", "failing, as told"), ("memory", "out of memory"),
                            ("thread", "failing on a thread, as told"), ("signal", "a fault signal")):
            os.environ["PRICED_ROUTES_TEST_FAIL"] = f"1:{how}"
            runs.ends(f"rank 1 failing ({how})", [dense], 1, f"priced-routes: rank 1: {reason}",
                      environment=["PRICED_ROUTES_TEST_FAIL"])
        del os.environ["PRICED_ROUTES_TEST_FAIL"]
    if runs.faults:
        print(f"{len(runs.faults)} of the runs failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
