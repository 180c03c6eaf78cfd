#!/usr/bin/env python3
"""Whole-run comparison of every registered engine and igraph on generated inputs.

For each recipe: make-network writes the input once, then every engine that
`run-engine --list` names as giving the k-th cost, and igraph-routes where it
was built, answers it in a run of its own under /usr/bin/time (peak RSS) with
a timeout and a memory cap. Prints a table per input (wall seconds of the
whole run, process start included; MB; time against the fastest and against the definition) and checks
that every run printed the same two lines; any disagreement is reported loudly
and makes the exit status 1.

The definition and igraph store one cost per priced route, so they are skipped
when make-network (for a middle rank) or an earlier engine counted more than
--enumeration-limit priced routes, and when nothing could count at all.

With --regret it measures the program's own choice instead: per recipe, the
program (build-bench/priced-routes) and every engine alone but the definition
and "chosen", and the program's time over the fastest engine's; with --targets,
the program alone against the time each target recipe should take. With --estimates, the program
with --explain on networks of each family, asked for the count and for the middle rank: for each
stage, the engine that answered, its estimate and its time, and their ratio, flagged where a run of
0.1 s or more took under a third or over three times its estimate.

    bench/compare.py [--regret | --targets | --estimates] [--quick | --full] [--list] [--filter TEXT]
                     [--build DIR] [--timeout S] [--repeat N] [--repeat-under S]
                     [--taskset CPUS] [--memory-limit MIB] [--enumeration-limit N]
                     [--count-with ENGINE] [RECIPE-PATTERN ...]

Patterns are shell-style (fnmatch) and select among the mode's recipes (both
sets of the comparison); --filter keeps those whose name holds TEXT.
Needs the tools built with -DPRICED_ROUTES_BENCH=ON (make bench does that).
"""

import argparse
import collections
import fnmatch
import math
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
    limit: Optional[float] = None  # the seconds it was allowed (--regret)


def memory_cap(mebibytes):
    def apply():
        limit = mebibytes * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def pinned(command, settings):
    """The command under taskset -c CPUS when --taskset was given."""
    return ["taskset", "-c", settings.taskset, *command] if settings.taskset else command


def timed_run(engine, command, input_path, settings, limit=None):
    """Runs command on the input under /usr/bin/time, timeout (limit seconds, --timeout unless given)
    and the memory cap."""
    rss_path = input_path.with_suffix(".rss")
    wrapped = ["/usr/bin/time", "-f", "%e %M", "-o", str(rss_path),
               "timeout", "--kill-after=5", f"{limit or settings.timeout:.2f}", *pinned(command, settings)]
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


def best_run(engine, command, input_path, settings, limit=None):
    """The fastest of --repeat runs, or the first that did not finish. A run longer than
    --repeat-under seconds is not repeated: its noise is small beside its length."""
    best = None
    for _ in range(settings.repeat):
        run = timed_run(engine, command, input_path, settings, limit)
        if run.status != "ok":
            return run
        if best is None or run.seconds < best.seconds:
            best = run
        if run.seconds > settings.repeat_under:
            break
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


@dataclass
class Input:
    path: Path
    header: list  # n, m and k as printed
    count: Optional[int]  # make-network's count, for a middle rank


def generate(recipe, tools, settings):
    """Writes the recipe's input with make-network: an Input, or the reason there is none."""
    input_path = settings.inputs / f"{recipe.name}.txt"
    arguments = recipe.arguments + (["--count-with", settings.count_with] if settings.count_with else [])
    command = [str(tools / "make-network"), *arguments]
    with open(input_path, "wb") as out:
        made = subprocess.run(["timeout", str(settings.timeout), *pinned(command, settings)], stdout=out,
                              stderr=subprocess.PIPE, preexec_fn=memory_cap(settings.memory_limit))
    if made.returncode != 0:
        reason = "timeout" if made.returncode == 124 else made.stderr.decode().strip() or f"exit {made.returncode}"
        hint = "; its middle rank needs an engine that can count it (--count-with)" if "middle" in arguments else ""
        return f"not generated ({reason}){hint}"
    counted = re.search(rb"make-network: (\d+) priced routes", made.stderr)
    return Input(input_path, input_path.read_text().split(maxsplit=3)[:3], int(counted[1]) if counted else None)


def compare_input(recipe, tools, engines, settings):
    """Generates the recipe's input, runs everything on it, prints the table; False on a mismatch."""
    print(f"== {recipe.name}: make-network {' '.join(recipe.arguments)}")
    made = generate(recipe, tools, settings)
    if isinstance(made, str):
        print(f"   {made}\n")
        return True
    input_path, header, count = made.path, made.header, made.count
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


# --- The regret of the program's choice -------------------------------------------------------

def made(name, line):
    """A recipe from make-network's arguments written as one line."""
    return Recipe(name, line.split())


# Inputs where the program's choice among its engines matters: each engine is fastest on some
# of them. Rank 0 asks only for the count. The whole set runs in about 15 minutes on 15 cores.
REGRET = [
    made("random-30n90e-k1e6", "random 30 --edges 90 --seed 1 --weights 1..1000 --rank 1000000"),
    made("random-49n98e-wide-k1e6", "random 49 --edges 98 --seed 1 --weights 1..2147483647 --rank 1000000"),
    made("grid-7x7-wide-k1e6", "grid 7x7 --weights 1..2147483647 --rank 1000000"),
    made("random-30n75e-k1e6", "random 30 --edges 75 --weights 1..1000 --rank 1000000"),
    made("complete-14-k1e6", "complete 14 --weights 1..1000 --rank 1000000"),
    made("K10,10-count", "multipartite 10,10 --weights 1..1000 --rank 0"),
    made("K10,10-k1", "multipartite 10,10 --weights 1..1000 --rank 1"),
    made("K12,12-count", "multipartite 12,12 --weights 1..1000 --rank 0"),
    made("hub-5x8-wide-k1e6", "hub 5x8 --weights 1..2147483647 --rank 1000000"),
    made("K5,5,5-k1e6", "multipartite 5,5,5 --weights 1..1000 --rank 1000000"),
    made("K6,6,6-k1", "multipartite 6,6,6 --weights 1..1000 --rank 1"),
    made("cliques-4x8-2paths-k1e6", "cliques 4x8 --paths 2 --weights 1..1000 --rank 1000000"),
    made("cliques-3x12-path3-k1000", "cliques 3x12 --path-length 3 --weights 1..1000 --rank 1000"),
    made("hub-4x6-k1000", "hub 4x6 --weights 1..1000 --rank 1000"),
    made("hub-6x8-k1", "hub 6x8 --weights 1..1000 --rank 1"),
    made("hub-6x8-wide-k1e6", "hub 6x8 --weights 1..2147483647 --rank 1000000"),
    # Random networks of 30 to 49 nodes, average degree 3 to 6.
    made("random-35n70e-k1", "random 35 --edges 70 --seed 3 --weights 1..1000 --rank 1"),
    made("random-30n80e-k1", "random 30 --edges 80 --seed 7 --weights 1..1000 --rank 1"),
    made("random-32n80e-k1000", "random 32 --edges 80 --seed 13 --weights 1..1000 --rank 1000"),
    made("random-49n98e-s10-k1000", "random 49 --edges 98 --seed 10 --weights 1..1000 --rank 1000"),
    made("random-45n90e-k1e6", "random 45 --edges 90 --seed 5 --weights 1..1000 --rank 1000000"),
    made("random-40n80e-kmax", "random 40 --edges 80 --seed 2 --weights 1..1000 --rank 2147483647"),
    made("random-49n74e-kmax", "random 49 --edges 74 --seed 6 --weights 1..2147483647 --rank 2147483647"),
]

# About ten of the above that answer in seconds: a regret run of about two minutes.
REGRET_QUICK = [recipe for recipe in REGRET if recipe.name in {
    "random-30n75e-k1e6", "complete-14-k1e6", "K10,10-count", "K5,5,5-k1e6", "K6,6,6-k1",
    "cliques-4x8-2paths-k1e6", "cliques-3x12-path3-k1000", "hub-4x6-k1000", "hub-6x8-k1",
    "random-30n80e-k1", "random-40n80e-kmax"}]

# Engines of the registry that are not contenders: the oracle, and the program's choice itself.
NOT_CONTENDERS = {"definition", "chosen"}
# An engine is cut at this many times the best time seen on the recipe, plus a second: past it
# the program's regret against that engine is below 1/4, and only regrets above 3 need be exact.
CUT_FACTOR = 4
CUT_SLACK = 1.0


@dataclass
class Regret:
    value: float
    bound: str  # "" exact, "<" at most, ">" at least (an engine was cut, or the program timed out)

    def __str__(self):
        return f"{self.bound}{self.value:.2f}"


def regret_of(program, runs, settings):
    """The program's time over the best engine's; None when no engine answered or could have."""
    finished = [run.seconds for run in runs if run.status == "ok"]
    # A cut or timed-out engine took longer than its limit: the best engine is at most that fast.
    unfinished = [run.limit for run in runs if run.status in ("cut", "timeout")]
    if not finished and not unfinished:
        return None
    best = min(finished + unfinished)
    exact_best = bool(finished) and min(finished) == best
    if program.status not in ("ok", "timeout"):
        return None
    if program.status == "timeout":
        return Regret(settings.timeout / best, ">") if exact_best else None
    return Regret(program.seconds / best, "" if exact_best else "<")


def engine_note(run):
    if run.status == "ok":
        return f"{run.engine} {run.seconds:.2f}"
    if run.status in ("cut", "timeout"):
        return f"{run.engine} >{run.limit:.1f}"
    return f"{run.engine} {run.status}"


def measure_regret(recipe, tools, program_command, engines, wins, settings):
    """One table row for the recipe; returns (Regret or None, agreed). Engines run in the order
    of their wins on the recipes before (in wins, updated here), so that the fastest engine
    tends to run first and the others are cut sooner; the row keeps the registry's order."""
    made = generate(recipe, tools, settings)
    if isinstance(made, str):
        print(f"| {recipe.name} | | | | | {made} | | |", flush=True)
        return None, True
    program = best_run("program", program_command, made.path, settings)
    runs = []
    best_seen = program.seconds if program.status == "ok" else None
    for name in sorted(engines, key=lambda name: -wins[name]):
        cut = min(settings.timeout, CUT_FACTOR * best_seen + CUT_SLACK) if best_seen else settings.timeout
        run = best_run(name, [str(tools / "run-engine"), name], made.path, settings, cut)
        run.limit = cut
        if run.status == "timeout" and cut < settings.timeout:
            run.status = "cut"
        if run.status == "ok":
            best_seen = min(best_seen or run.seconds, run.seconds)
        runs.append(run)

    answers = {run.output for run in [program, *runs] if run.status == "ok"}
    agreed = len(answers) <= 1 and not any(run.status.startswith(BAD_OUTPUT) for run in [program, *runs])
    regret = regret_of(program, runs, settings)
    runs.sort(key=lambda run: engines.index(run.engine))
    finished = [run for run in runs if run.status == "ok"]
    best = min(finished, key=lambda run: run.seconds, default=None)
    if best:
        wins[best.engine] += 1
    n, m, k = made.header
    program_time = f"{program.seconds:.3f}" if program.status == "ok" else (
        f">{settings.timeout}" if program.status == "timeout" else program.status)
    megabytes = f"{program.megabytes:.0f}" if program.megabytes is not None else "-"
    answer = " ".join(next(iter(answers)).split()) if len(answers) == 1 else "MISMATCH" if not agreed else "-"
    print(f"| {recipe.name} | {n} {m} {k} | {program_time} | {megabytes} | "
          f"{best.engine if best else '-'} | {f'{best.seconds:.3f}' if best else '-'} | "
          f"{regret if regret else 'n/a'} | {', '.join(engine_note(run) for run in runs)} | {answer} |", flush=True)
    if not agreed:
        for run in [program, *runs]:
            if run.status == "ok" or run.status.startswith(BAD_OUTPUT):
                print(f"!!! MISMATCH on {recipe.name}: {run.engine} printed "
                      f"{' '.join((run.output or run.status).split())}", file=sys.stderr)
    return regret, agreed and program.status in ("ok", "timeout")


def regret_report(recipes, tools, engines, settings):
    """The regret table and its summary; the exit status."""
    contenders = [name for name in engines if name not in NOT_CONTENDERS]
    program_command = [str(Path(settings.build) / "priced-routes"), "--quiet"]
    print(f"Regret of the program's choice against {', '.join(contenders)}: whole runs, best of {settings.repeat}, "
          f"timeout {settings.timeout} s, engines (the most winning first) cut at {CUT_FACTOR}x the best so far + {CUT_SLACK:g} s"
          f"{f', taskset -c {settings.taskset}' if settings.taskset else ''}; "
          f"cores {os.cpu_count()}, load {os.getloadavg()[0]:.1f}\n")
    print("| recipe | n m k | program s | MB | best engine | its s | regret | engines (s) | answer |")
    print("|---|---|---:|---:|---|---:|---:|---|---|")
    wins = collections.Counter()
    results = [measure_regret(recipe, tools, program_command, contenders, wins, settings) for recipe in recipes]
    regrets = [(recipe.name, regret) for recipe, (regret, _) in zip(recipes, results) if regret]
    print()
    if regrets:
        worst_name, worst = max(regrets, key=lambda pair: pair[1].value)
        values = [regret.value for _, regret in regrets]
        geometric_mean = math.exp(sum(math.log(value) for value in values) / len(values))
        print(f"worst regret {worst} ({worst_name}); geometric mean {geometric_mean:.2f}; "
              f"regret <= 1.5 on {sum(v <= 1.5 for v in values)}/{len(values)}, "
              f"<= 3 on {sum(v <= 3 for v in values)}/{len(values)} recipes"
              f"{f'; {len(recipes) - len(regrets)} without an engine to compare' if len(regrets) < len(recipes) else ''}")
        print("(a regret marked < or > is a bound, counted at its value)")
    failures = [recipe.name for recipe, (_, fine) in zip(recipes, results) if not fine]
    if failures:
        print(f"!!! MISMATCH or program failure on {', '.join(failures)}")
        return 1
    return 0


# --- The performance targets -------------------------------------------------------------------

@dataclass
class Target:
    recipe: Recipe
    seconds: float  # the program's whole run should finish within this


def targets():
    widest = "--weights 1..2147483647 --rank 2147483647"
    chosen = [Target(made(f"{family}-{size}-wide-kmax", f"{family} {size} {widest}"), 3)
              for family, size in [("king", "4x10"), ("king", "3x12"), ("grid", "7x7")]]
    chosen.append(Target(made("king-7x7-wide-kmax", f"king 7x7 {widest}"), 10))
    for rank, seconds in [("2147483647", 5), ("1000", 0.5)]:
        chosen += [Target(made(f"random-49n98e-s{seed}-k{rank}",
                               f"random 49 --edges 98 --seed {seed} --weights 1..1000 --rank {rank}"), seconds)
                   for seed in (1, 2, 3)]
    chosen += [Target(made(f"complete-{nodes}-k{rank}", f"complete {nodes} --weights 1..1000 --rank {rank}"), 3)
               for nodes in (26, 30, 49) for rank in ("1", "1000000", "2147483647")]
    chosen.append(Target(made("complete-49-w1-k123456789", "complete 49 --weights 1..1 --rank 123456789"), 3))
    chosen.append(Target(made("complete-49-missing10-k1000",
                              "complete 49 --missing 10 --weights 1..1000 --rank 1000"), 3))
    chosen += [Target(made(f"K{parts}-k{rank}", f"multipartite {parts} --weights 1..1000 --rank {rank}"), 3)
               for parts in ("24,25", "16,16,17") for rank in ("1000000", "2147483647")]
    chosen.append(Target(made("random-26n104e-k1e6", "random 26 --edges 104 --weights 1..1000 --rank 1000000"), 3))
    chosen += [Target(made(f"random-{nodes}n120e-k1000", f"random {nodes} --edges 120 --weights 1..1000 --rank 1000"),
                      60) for nodes in (30, 40)]
    return chosen


def target_report(chosen, settings, tools):
    """Runs the program alone on each target; the exit status (1 when it failed or printed garbage)."""
    program_command = [str(Path(settings.build) / "priced-routes"), "--quiet"]
    print(f"The program against its targets: whole runs, best of {settings.repeat}, each cut at twice its target "
          f"(at most {settings.timeout} s){f', taskset -c {settings.taskset}' if settings.taskset else ''}; "
          f"cores {os.cpu_count()}, load {os.getloadavg()[0]:.1f}\n")
    print("| target | n m k | seconds | MB | goal s | result | answer |")
    print("|---|---|---:|---:|---:|---|---|")
    passed, broken = 0, []
    for target in chosen:
        made = generate(target.recipe, tools, settings)
        if isinstance(made, str):
            print(f"| {target.recipe.name} | | | | {target.seconds:g} | {made} | |", flush=True)
            broken.append(target.recipe.name)
            continue
        limit = min(settings.timeout, max(2 * target.seconds, target.seconds + 1))
        run = best_run("program", program_command, made.path, settings, limit)
        megabytes = f"{run.megabytes:.0f}" if run.megabytes is not None else "-"
        if run.status == "ok":
            met = run.seconds < target.seconds
            passed += met
            seconds, result = f"{run.seconds:.3f}", "pass" if met else "FAIL"
        else:
            seconds, result = (f">{limit:g}", "FAIL") if run.status == "timeout" else ("-", f"FAIL: {run.status}")
            if run.status != "timeout":
                broken.append(target.recipe.name)
        answer = " ".join(run.output.split()) if run.output else "-"
        print(f"| {target.recipe.name} | {' '.join(made.header)} | {seconds} | {megabytes} | {target.seconds:g} | "
              f"{result} | {answer} |", flush=True)
    print(f"\n{passed}/{len(chosen)} targets met")
    return 1 if broken else 0


# --- The estimates against the runs ------------------------------------------------------------

def estimate_recipes(seed_offset=0):
    """Networks whose engines' estimates the choice rests on, each asked for its count (rank 0)
    and its middle rank; seeds apart from those the rates were measured on, each moved on by
    seed_offset (other networks of the same shapes)."""
    shapes = [
        ("random-30n120e-s21", "random 30 --edges 120 --seed 21 --weights 1..1000"),
        ("random-30n120e-s22", "random 30 --edges 120 --seed 22 --weights 1..1000"),
        ("random-35n105e-s23", "random 35 --edges 105 --seed 23 --weights 1..1000"),
        ("random-45n135e-s24", "random 45 --edges 135 --seed 24 --weights 1..1000"),
        ("grid-6x6", "grid 6x6 --seed 25 --weights 1..1000"),
        ("grid-6x7", "grid 6x7 --seed 26 --weights 1..1000"),
        ("grid-7x7", "grid 7x7 --seed 27 --weights 1..1000"),
        ("king-5x5", "king 5x5 --seed 28 --weights 1..1000"),
        ("king-6x6", "king 6x6 --seed 29 --weights 1..1000"),
        ("king-7x7", "king 7x7 --seed 30 --weights 1..1000"),
        ("complete-13", "complete 13 --seed 31 --weights 1..1000"),
        ("complete-16", "complete 16 --seed 32 --weights 1..1000"),
        ("complete-20", "complete 20 --seed 33 --weights 1..1000"),
        ("ladder-2x24", "ladder 2x24 --seed 34 --weights 1..1000"),
        ("random-49n98e-s35", "random 49 --edges 98 --seed 35 --weights 1..1000"),
    ]
    if seed_offset:
        def moved(line):
            return re.sub(r"--seed (\d+)", lambda seed: f"--seed {int(seed[1]) + seed_offset}", line)
        # The name ends in the new seed: "-s21" becomes "-s121", a name without one gains it.
        shapes = [(f"{re.sub(r'-s[0-9]+$', '', name)}-s{re.search(r'--seed ([0-9]+)', moved(line))[1]}", moved(line))
                  for name, line in shapes]
    return [made(f"{name}-{rank_name}", f"{line} --rank {rank}")
            for name, line in shapes for rank_name, rank in (("count", "0"), ("middle", "middle"))]


# Only runs at least this long are held to the bounds: shorter ones are mostly the process's start.
ESTIMATE_HELD_SECONDS = 0.1
ESTIMATE_BOUNDS = (1 / 3, 3)
# "frontier counter answered in 113 ms (estimates: frontier counter 641 ms, node sets 2.3e+03 ms?)"
ANSWERED = re.compile(r"([a-z][a-z ]*?) answered in ([0-9.e+-]+) ms \(estimates: ([^)]*)\)")
EXPLAINED_RATES = re.compile(r"^priced-routes: (rates[^:]*): (.*)$", re.MULTILINE)


def stage_estimates(explanation):
    """(stage, engine, estimated seconds or None, seconds taken) for each stage that answered."""
    stages = []
    for name, stage in (("count", r"count: (.*?)(?:; k-th cost: |$)"), ("k-th", r"k-th cost: (.*)$")):
        found = re.search(r"^priced-routes: why: .*", explanation, re.MULTILINE)
        part = re.search(stage, found[0][len("priced-routes: why: "):]) if found else None
        answered = ANSWERED.search(part[1]) if part else None
        if not answered:
            continue
        engine, took, estimates = answered[1], float(answered[2]) / 1e3, answered[3]
        estimate = None
        for phrase in estimates.split(", "):
            matched = re.fullmatch(rf"{re.escape(engine)} ([0-9.e+-]+) ms\??", phrase)
            if matched:
                estimate = float(matched[1]) / 1e3
                break
        stages.append((name, engine, estimate, took))
    return stages


def estimates_report(recipes, tools, settings):
    """The program with --explain on each recipe: per stage that ran, the engine that answered, its
    estimate, its time, and their ratio, flagged outside ESTIMATE_BOUNDS when it ran long enough."""
    program_command = [str(Path(settings.build) / "priced-routes"), "--explain", "--quiet"]
    print(f"Estimates of the engines that answered against their runs (--explain), timeout {settings.timeout} s"
          f"{f', taskset -c {settings.taskset}' if settings.taskset else ''}; cores {os.cpu_count()}, "
          f"load {os.getloadavg()[0]:.1f}; flagged: runs of {ESTIMATE_HELD_SECONDS:g} s or more taking under "
          f"{ESTIMATE_BOUNDS[0]:.2f} or over {ESTIMATE_BOUNDS[1]:g} times their estimate\n")
    print("| recipe | n m k | stage | engine | estimate s | took s | took/estimate | |")
    print("|---|---|---|---|---:|---:|---:|---|")
    held = flagged = 0
    measured_rates = collections.Counter()
    for recipe in recipes:
        made_input = generate(recipe, tools, settings)
        if isinstance(made_input, str):
            print(f"| {recipe.name} | | | | | | | {made_input} |", flush=True)
            continue
        with open(made_input.path, "rb") as stdin:
            try:
                done = subprocess.run(["timeout", "--kill-after=5", str(settings.timeout),
                                       *pinned(program_command, settings)], stdin=stdin, capture_output=True,
                                      preexec_fn=memory_cap(settings.memory_limit))
            except OSError as error:
                print(f"| {recipe.name} | | | | | | | failed: {error} |", flush=True)
                continue
        header = " ".join(made_input.header)
        if done.returncode != 0:
            status = "timeout" if done.returncode in (124, 137) else f"exit {done.returncode}"
            print(f"| {recipe.name} | {header} | | | | | | {status} |", flush=True)
            continue
        explanation = done.stderr.decode()
        for line_name, _ in EXPLAINED_RATES.findall(explanation):
            measured_rates[line_name] += 1
        stages = stage_estimates(explanation)
        if not stages:
            print(f"| {recipe.name} | {header} | | (no race told) | | | | |", flush=True)
        for stage, engine, estimate, took in stages:
            ratio = took / estimate if estimate else None
            mark = ""
            if took >= ESTIMATE_HELD_SECONDS:
                held += 1
                if ratio is None or not ESTIMATE_BOUNDS[0] <= ratio <= ESTIMATE_BOUNDS[1]:
                    flagged += 1
                    mark = "OUT"
            print(f"| {recipe.name} | {header} | {stage} | {engine} | "
                  f"{f'{estimate:.3f}' if estimate is not None else 'none'} | {took:.3f} | "
                  f"{f'{ratio:.2f}' if ratio is not None else '-'} | {mark} |", flush=True)
    print(f"\n{held - flagged}/{held} runs of {ESTIMATE_HELD_SECONDS:g} s or more within "
          f"[{ESTIMATE_BOUNDS[0]:.2f}, {ESTIMATE_BOUNDS[1]:g}] of their estimate; load now {os.getloadavg()[0]:.1f}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    chosen_set = parser.add_mutually_exclusive_group()
    chosen_set.add_argument("--quick", action="store_true", help="the small smoke-test recipes")
    chosen_set.add_argument("--full", action="store_true", help="the full set (the default)")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--regret", action="store_true",
                      help="the program against every engine alone: its time over the best engine's")
    mode.add_argument("--targets", action="store_true", help="the program alone against its time targets")
    mode.add_argument("--estimates", action="store_true",
                      help="the program with --explain: each answering engine's estimate against its time")
    parser.add_argument("--list", action="store_true", help="print the recipes and stop")
    parser.add_argument("--filter", help="only the recipes whose name holds this substring")
    parser.add_argument("--taskset", metavar="CPUS", help="run every command under taskset -c CPUS")
    parser.add_argument("--build", default=str(ROOT / "build-bench"), help="the build tree (default build-bench)")
    parser.add_argument("--timeout", type=int, default=60, help="seconds per run (default 60)")
    parser.add_argument("--repeat", type=int, help="runs per engine, the fastest reported "
                        "(default 1; 3 with --regret and --targets)")
    parser.add_argument("--repeat-under", type=float, default=10,
                        help="a run longer than this many seconds is not repeated (default 10)")
    parser.add_argument("--memory-limit", type=int, default=8192, help="MiB of address space per run (default 8192)")
    parser.add_argument("--enumeration-limit", type=float, default=3e8,
                        help="most priced routes the definition and igraph are asked to store (default 3e8)")
    parser.add_argument("--seed-offset", type=int, default=0,
                        help="with --estimates: every recipe's --seed moved on by this much (other networks)")
    parser.add_argument("--count-with", help="the engine make-network counts with for a middle rank "
                        "(default: the program's chosen one)")
    parser.add_argument("patterns", nargs="*", help="recipe names or fnmatch patterns, from either set")
    settings = parser.parse_args()

    if settings.repeat is None:
        settings.repeat = 3 if settings.regret or settings.targets else 1
    chosen_targets = targets() if settings.targets else []
    if settings.targets:
        every, default = [target.recipe for target in chosen_targets], [target.recipe for target in chosen_targets]
    elif settings.estimates:
        every = default = estimate_recipes(settings.seed_offset)
    elif settings.regret:
        every, default = REGRET, REGRET_QUICK if settings.quick else REGRET
    else:
        every, default = FULL + QUICK, QUICK if settings.quick else FULL
    recipes = [r for r in every if any(fnmatch.fnmatchcase(r.name, p) for p in settings.patterns)] \
        if settings.patterns else default
    if settings.filter:
        recipes = [r for r in recipes if settings.filter in r.name]
    if not recipes:
        asked = settings.patterns + ([f"--filter {settings.filter}"] if settings.filter else [])
        sys.exit(f"compare.py: no recipe matches {' '.join(asked)}; see --list")
    if settings.list:
        for recipe in recipes:
            print(f"{recipe.name:<28} make-network {' '.join(recipe.arguments)}")
        return 0

    tools = Path(settings.build) / "bench"
    if not (tools / "run-engine").exists():
        sys.exit(f"compare.py: no {tools / 'run-engine'}; build with -DPRICED_ROUTES_BENCH=ON (make bench)")
    # run-engine --list: a name and what it gives a line; those that give the k-th cost answer alone.
    listed = subprocess.run([str(tools / "run-engine"), "--list"], capture_output=True, text=True,
                            check=True).stdout.splitlines()
    engines = [line.split("\t")[0] for line in listed if "k-th cost" in line]
    settings.inputs = tools / "inputs"
    settings.inputs.mkdir(exist_ok=True)
    if settings.targets:
        return target_report([t for t in chosen_targets if t.recipe in recipes], settings, tools)
    if settings.regret:
        return regret_report(recipes, tools, engines, settings)
    if settings.estimates:
        return estimates_report(recipes, tools, settings)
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
