#!/usr/bin/env python3
"""Whole-run comparison of every registered engine and igraph on generated inputs.

For each recipe: make-network writes the input once, then every engine that
`run-engine --list` names, and igraph-routes where it was built, answers it in
a run of its own under /usr/bin/time (peak RSS) with a timeout and a memory
cap. Prints a table per input (wall seconds of the whole run, process start
included; MB; time against the fastest and against the definition) and checks
that every run printed the same two lines; any disagreement is reported loudly
and makes the exit status 1.

The definition and igraph store one cost per priced route, so they are skipped
when make-network (for a middle rank) or an earlier engine counted more than
--enumeration-limit priced routes, and when nothing could count at all.

    bench/compare.py [--quick | --full] [--list] [--build DIR] [--timeout S] [--repeat N]
                     [--memory-limit MIB] [--enumeration-limit N] [--count-with ENGINE]
                     [RECIPE-PATTERN ...]

Patterns are shell-style (fnmatch) and select among both sets of recipes.
Needs the tools built with -DPRICED_ROUTES_BENCH=ON (make bench does that).
"""

import argparse
import fnmatch
import os
import re
import resource
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

ROOT = Path(__file__).resolve().parent.parent
LARGEST_RANK = "2147483647"
# The status of a run that exited 0 without printing a count and a cost; as wrong as a mismatch.
BAD_OUTPUT = "MISMATCH, not two lines"
# The runs that store one cost per priced route.
ENUMERATORS = {"definition", "igraph"}
WIDE = ["--weights", "1..1000"]


@dataclass
class Recipe:
    name: str
    arguments: list  # make-network's arguments


# The full set. Grids of 7x7 have far more than 2 * 2147483647 priced routes,
# so their middle rank is the largest rank the input holds. Complete 20, with
# 3e17 priced routes, is asked for its first and thousandth: large ranks there
# are beyond every engine's budget.
FULL = [
    Recipe("complete-11", ["complete", "11", *WIDE, "--rank", "middle"]),
    Recipe("grid-6x5", ["grid", "6x5", *WIDE, "--rank", "middle"]),
    Recipe("ladder-2x20", ["ladder", "2x20", *WIDE, "--rank", "middle"]),
    Recipe("random-40n60e", ["random", "40", "--edges", "60", *WIDE, "--rank", "middle"]),
    Recipe("complete-13", ["complete", "13", *WIDE, "--rank", "middle"]),
    Recipe("ladder-2x24", ["ladder", "2x24", *WIDE, "--rank", "middle"]),
    Recipe("grid-6x6", ["grid", "6x6", *WIDE, "--rank", "middle"]),
    Recipe("grid-7x7-w1..9", ["grid", "7x7", "--weights", "1..9", "--rank", LARGEST_RANK]),
    Recipe("king-7x7-w1..5", ["king", "7x7", "--weights", "1..5", "--rank", LARGEST_RANK]),
    Recipe("complete-13-k1", ["complete", "13", *WIDE, "--rank", "1"]),
    Recipe("complete-13-k1000000", ["complete", "13", *WIDE, "--rank", "1000000"]),
    Recipe("complete-20-k1", ["complete", "20", *WIDE, "--rank", "1"]),
    Recipe("complete-20-k1000", ["complete", "20", *WIDE, "--rank", "1000"]),
    Recipe("grid-6x6-k1", ["grid", "6x6", *WIDE, "--rank", "1"]),
    Recipe("ladder-2x24-k1", ["ladder", "2x24", *WIDE, "--rank", "1"]),
]

# A smoke test of a few seconds in all.
QUICK = [
    Recipe("quick-complete-9", ["complete", "9", *WIDE, "--rank", "middle"]),
    Recipe("quick-grid-5x5", ["grid", "5x5", *WIDE, "--rank", "middle"]),
    Recipe("quick-ladder-2x14", ["ladder", "2x14", *WIDE, "--rank", "middle"]),
    Recipe("quick-random-30n45e", ["random", "30", "--edges", "45", *WIDE, "--rank", "middle", "--relabel"]),
    Recipe("quick-king-4x4-k1", ["king", "4x4", "--weights", "1..5", "--rank", "1"]),
]


@dataclass
class Run:
    engine: str
    status: str  # "ok", "timeout", "declined", "out of memory ...", "failed (...)", BAD_OUTPUT... or "skipped: ..."
    seconds: Optional[float] = None
    megabytes: Optional[float] = None
    output: Optional[str] = None  # the two lines, when status is "ok"


def memory_cap(mebibytes):
    def apply():
        limit = mebibytes * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def timed_run(engine, command, input_path, settings):
    """Runs command on the input under /usr/bin/time, timeout and the memory cap."""
    rss_path = input_path.with_suffix(".rss")
    wrapped = ["/usr/bin/time", "-f", "%e %M", "-o", str(rss_path),
               "timeout", "--kill-after=5", str(settings.timeout), *command]
    with open(input_path, "rb") as stdin:
        started = time.perf_counter()
        done = subprocess.run(wrapped, stdin=stdin, capture_output=True,
                              preexec_fn=memory_cap(settings.memory_limit))
        seconds = time.perf_counter() - started
    # time writes "Command exited with non-zero status N" before its line when it does.
    measured = rss_path.read_text().split()[-2:] if rss_path.exists() else []
    megabytes = int(measured[1]) / 1024 if len(measured) == 2 and measured[1].isdigit() else None
    if done.returncode == 0:
        output = done.stdout.decode()
        if len(output.split()) != 2 or not output.split()[0].isdigit():
            return Run(engine, f"{BAD_OUTPUT}: {output[:40]!r}", seconds, megabytes)
        return Run(engine, "ok", seconds, megabytes, output)
    if done.returncode in (124, 137):
        return Run(engine, "timeout", None, megabytes)
    if done.returncode == 3:
        return Run(engine, "declined", seconds, megabytes)
    if b"bad_alloc" in done.stderr or b"Cannot allocate" in done.stderr:
        return Run(engine, f"out of memory (cap {settings.memory_limit} MiB)", seconds, megabytes)
    last_error = done.stderr.decode().strip().splitlines()[-1:] or [""]
    return Run(engine, f"failed (exit {done.returncode}: {last_error[0][:60]})", seconds, megabytes)


def best_run(engine, command, input_path, settings):
    """The fastest of --repeat runs, or the first that did not finish."""
    best = None
    for _ in range(settings.repeat):
        run = timed_run(engine, command, input_path, settings)
        if run.status != "ok":
            return run
        if best is None or run.seconds < best.seconds:
            best = run
    return best


def enumeration_skip(runs, count, settings):
    """Why an enumerating run (one cost per priced route) is skipped, or None.

    count is make-network's, when it counted; otherwise the first finished run's."""
    if count is None:
        count = next((int(run.output.split()[0]) for run in runs if run.status == "ok"), None)
    if count is None:
        return "skipped: no other engine counted the routes" if runs else None
    if count > settings.enumeration_limit:
        return f"skipped: {count:.2e} priced routes to store"
    return None


def compare_input(recipe, tools, engines, settings):
    """Generates the recipe's input, runs everything on it, prints the table; False on a mismatch."""
    input_path = settings.inputs / f"{recipe.name}.txt"
    arguments = recipe.arguments + (["--count-with", settings.count_with] if settings.count_with else [])
    command = [str(tools / "make-network"), *arguments]
    print(f"== {recipe.name}: make-network {' '.join(arguments)}")
    with open(input_path, "wb") as out:
        made = subprocess.run(["timeout", str(settings.timeout), *command], stdout=out, stderr=subprocess.PIPE,
                              preexec_fn=memory_cap(settings.memory_limit))
    if made.returncode != 0:
        reason = "timeout" if made.returncode == 124 else made.stderr.decode().strip() or f"exit {made.returncode}"
        hint = "; its middle rank needs an engine that can count it (--count-with)" if "middle" in arguments else ""
        print(f"   not generated ({reason}){hint}\n")
        return True
    counted = re.search(rb"make-network: (\d+) priced routes", made.stderr)
    count = int(counted[1]) if counted else None
    header = input_path.read_text().split(maxsplit=3)[:3]
    print(f"   n={header[0]} m={header[1]} k={header[2]}   input: {input_path}")

    # The counting engines first, so that their count can spare the infeasible enumerations.
    contenders = [(name, [str(tools / "run-engine"), name]) for name in engines if name not in ENUMERATORS]
    contenders += [(name, [str(tools / "run-engine"), name]) for name in engines if name in ENUMERATORS]
    if (tools / "igraph-routes").exists():
        contenders.append(("igraph", [str(tools / "igraph-routes")]))
    runs = []
    for name, command in contenders:
        skip = enumeration_skip(runs, count, settings) if name in ENUMERATORS else None
        runs.append(Run(name, skip) if skip else best_run(name, command, input_path, settings))
    return print_table(runs)


def print_table(runs):
    finished = [run for run in runs if run.status == "ok"]
    fastest = min((run.seconds for run in finished), default=None)
    definition = next((run.seconds for run in finished if run.engine == "definition"), None)
    answers = {}
    for run in finished:
        answers.setdefault(run.output, []).append(run.engine)

    def ratio(numerator, denominator):
        return f"{numerator / denominator:.2f}" if numerator and denominator else "-"

    row = "   {:<14}{:>10}{:>10}{:>14}{:>17}  {}"
    print(row.format("engine", "seconds", "MB", "this/fastest", "definition/this", "result"))
    for run in runs:
        if run.status == "ok":
            megabytes = f"{run.megabytes:.1f}" if run.megabytes is not None else "-"
            print(row.format(run.engine, f"{run.seconds:.3f}", megabytes, ratio(run.seconds, fastest),
                             ratio(definition, run.seconds), run.status))
        else:
            print(row.format(run.engine, "-", "-", "-", "-", run.status))
    garbled = [run.engine for run in runs if run.status.startswith(BAD_OUTPUT)]
    if len(answers) > 1 or garbled:
        print("   !!! MISMATCH: the engines printed different answers:")
        if garbled:
            print(f"   !!!   {'(not two lines)':<40} from {', '.join(garbled)}")
        for output, names in answers.items():
            print(f"   !!!   {' '.join(output.split()):<40} from {', '.join(names)}")
        print()
        return False
    if answers:
        count, kth = next(iter(answers)).split()
        print(f"   answer: {count} priced routes, k-th cost {kth}")
    print()
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    chosen_set = parser.add_mutually_exclusive_group()
    chosen_set.add_argument("--quick", action="store_true", help="the small smoke-test recipes")
    chosen_set.add_argument("--full", action="store_true", help="the full set (the default)")
    parser.add_argument("--list", action="store_true", help="print the recipes and stop")
    parser.add_argument("--build", default=str(ROOT / "build-bench"), help="the build tree (default build-bench)")
    parser.add_argument("--timeout", type=int, default=60, help="seconds per run (default 60)")
    parser.add_argument("--repeat", type=int, default=1, help="runs per engine, the fastest reported (default 1)")
    parser.add_argument("--memory-limit", type=int, default=8192, help="MiB of address space per run (default 8192)")
    parser.add_argument("--enumeration-limit", type=float, default=3e8,
                        help="most priced routes the definition and igraph are asked to store (default 3e8)")
    parser.add_argument("--count-with", help="the engine make-network counts with for a middle rank "
                        "(default: the program's chosen one)")
    parser.add_argument("patterns", nargs="*", help="recipe names or fnmatch patterns, from either set")
    settings = parser.parse_args()

    if settings.patterns:
        recipes = [r for r in FULL + QUICK if any(fnmatch.fnmatchcase(r.name, p) for p in settings.patterns)]
        if not recipes:
            sys.exit(f"compare.py: no recipe matches {' '.join(settings.patterns)}; see --list")
    else:
        recipes = QUICK if settings.quick else FULL
    if settings.list:
        for recipe in recipes:
            print(f"{recipe.name:<24} make-network {' '.join(recipe.arguments)}")
        return 0

    tools = Path(settings.build) / "bench"
    if not (tools / "run-engine").exists():
        sys.exit(f"compare.py: no {tools / 'run-engine'}; build with -DPRICED_ROUTES_BENCH=ON (make bench)")
    engines = subprocess.run([str(tools / "run-engine"), "--list"], capture_output=True, text=True,
                             check=True).stdout.split()
    settings.inputs = tools / "inputs"
    settings.inputs.mkdir(exist_ok=True)
    print(f"engines: {', '.join(engines)}{', igraph' if (tools / 'igraph-routes').exists() else ' (no igraph-routes)'}; "
          f"timeout {settings.timeout} s, memory cap {settings.memory_limit} MiB, best of {settings.repeat}, "
          f"cores {os.cpu_count()}, load {os.getloadavg()[0]:.1f}\n")

    agreed = [compare_input(recipe, tools, engines, settings) for recipe in recipes]
    if not all(agreed):
        print(f"!!! MISMATCH on {agreed.count(False)} input(s): see the tables above")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
