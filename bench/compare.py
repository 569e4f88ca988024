#!/usr/bin/env python3
"""Before/after comparison of two plumcore binaries.

Runs both binaries on the benchmark projects in every mode and thread count
asked for, each run in a fresh copy of the project, and compares the console
and every result file of the new binary with the old one byte for byte. The
runs of the two binaries are interleaved (old, new, new, old, ...) so that
the load of the machine falls on both alike; wall and CPU time (user +
system of the child) are shown as minimum and median of the repeats.

  python3 bench/compare.py --old /work/baseline/bin/plumcore --new build/bin/plumcore
  python3 bench/compare.py --old OLD --new NEW --projects small,medium \\
      --runs oras,hatastav --threads 1,8 --repeat 5

Outcome per run: "identical", "last digit" (some numbers differ in their last
printed digit only: allowed for the annual values, whose sums may be taken in
another order) or "DIFFERENT" (named file and line). The exit status is 1
when any run differs beyond what is allowed, or an exit code differs.
"""

import argparse
import os
import re
import statistics
import sys

import benchlib

NUMBER = re.compile(rb"(-?\d+(?:[.,]\d+)?)")


def last_digit_only(old, new):
    """True when the texts differ only in numbers that are one unit apart in
    their last printed digit (same count of decimals)."""
    a, b = NUMBER.split(old), NUMBER.split(new)
    if len(a) != len(b):
        return False
    for k, (x, y) in enumerate(zip(a, b)):
        if x == y:
            continue
        if k % 2 == 0:
            return False  # text between numbers differs
        xs, ys = x.replace(b",", b"."), y.replace(b",", b".")
        dx = len(xs.split(b".")[1]) if b"." in xs else 0
        dy = len(ys.split(b".")[1]) if b"." in ys else 0
        if dx != dy:
            return False
        if abs(float(xs) - float(ys)) > 1.5 * 10.0 ** -dx:
            return False
    return True


ANNUAL_TITLE = "ÉVES ÁTLAGOLÁSI IDEJŰ".encode()
ANNUAL_WORD = "éves".encode()


def compare_console(old, new, annual_run):
    """(outcome, detail) of two consoles, line by line; annual lines may
    differ in their last digit."""
    a, b = old.split(b"\n"), new.split(b"\n")
    if len(a) != len(b):
        return "DIFFERENT", f"console: {len(a)} lines before, {len(b)} now"
    outcome = "identical"
    annual = annual_run
    for n, (x, y) in enumerate(zip(a, b), 1):
        if ANNUAL_TITLE in x:
            annual = True
        if x == y:
            continue
        if (annual or ANNUAL_WORD in x) and last_digit_only(x, y):
            outcome = "last digit"
            continue
        return "DIFFERENT", f"console line {n}: {x[:70]!r} / {y[:70]!r}"
    return outcome, ""


def compare_file(name, old, new, annual_run):
    if old == new:
        return "identical", ""
    if (annual_run or "eves" in name) and last_digit_only(old, new):
        return "last digit", ""
    a, b = old.split(b"\n"), new.split(b"\n")
    for n, (x, y) in enumerate(zip(a, b), 1):
        if x != y:
            return "DIFFERENT", f"{name} line {n}: {x[:60]!r} / {y[:60]!r}"
    return "DIFFERENT", f"{name}: {len(a)} lines before, {len(b)} now"


def compare_runs(old, new, annual_run):
    """old and new: (exit code, console, {file: bytes})."""
    if old[0] != new[0]:
        return "DIFFERENT", f"exit code {old[0]} before, {new[0]} now"
    if sorted(old[2]) != sorted(new[2]):
        return "DIFFERENT", f"files {sorted(old[2])} before, {sorted(new[2])} now"
    worst, detail = compare_console(old[1], new[1], annual_run)
    if worst == "DIFFERENT":
        return worst, detail
    for name in sorted(old[2]):
        outcome, why = compare_file(name, old[2][name], new[2][name], annual_run)
        if outcome == "DIFFERENT":
            return outcome, why
        if outcome == "last digit":
            worst = outcome
            detail = (detail + " " + name).strip()
    return worst, detail


def one_run(binary, project_dir, folder, args, threads):
    benchlib.fresh_copy(project_dir, folder)
    inp = os.path.join(folder, os.path.basename(project_dir) + ".inp")
    code, console, wall, cpu = benchlib.run_plumcore(binary, inp, args, threads)
    files = {}
    for f in benchlib.result_files(folder):
        with open(os.path.join(folder, f), "rb") as h:
            files[f] = h.read()
    return (code, console, files), wall, cpu


def fmt(values):
    return f"{min(values):7.2f} {statistics.median(values):7.2f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--old", required=True, help="today's plumcore")
    ap.add_argument("--new", required=True, help="the plumcore to check")
    ap.add_argument("--projects", default=",".join(benchlib.PROJECTS))
    ap.add_argument("--runs", default=",".join(benchlib.RUN_LABELS),
                    help="labels of the runs: " + ", ".join(benchlib.RUN_LABELS))
    ap.add_argument("--threads", default="1,3,8")
    ap.add_argument("--repeat", type=int, default=3, help="interleaved runs of each binary")
    ap.add_argument("--dir", default="/tmp/plumora-compare")
    ap.add_argument("--generator")
    opts = ap.parse_args()

    projects = [p for p in opts.projects.split(",") if p]
    wanted = [r for r in opts.runs.split(",") if r]
    unknown = [r for r in wanted if r not in benchlib.RUN_LABELS]
    if unknown:
        sys.exit(f"unknown runs: {unknown}")
    runs = [(label, args) for label, args in benchlib.RUNS if label in wanted]
    threads = [int(t) for t in opts.threads.split(",") if t]
    repeat = max(1, opts.repeat)

    generator = benchlib.find_generator(opts.generator)
    source_dir = os.path.join(opts.dir, "projects")
    benchlib.make_projects(generator, source_dir, projects)
    print(f"old {opts.old}\nnew {opts.new}\nload at start: {benchlib.load_text()}")
    print(f"{'project':7} {'run':14} {'thr':>3}  {'outcome':10} "
          f"{'old wall min/med':>16} {'new wall min/med':>16} {'wall x':>6} "
          f"{'old cpu min/med':>16} {'new cpu min/med':>16} {'cpu x':>6}")
    failed = False
    new_cpu = {}
    new_wall = {}
    for project in projects:
        project_dir = os.path.join(source_dir, project)
        for label, args in runs:
            annual_run = args[1] == "eves"
            for t in threads:
                times = {"old": ([], []), "new": ([], [])}
                reference = None
                worst, detail = "identical", ""
                for k in range(repeat):
                    order = ("old", "new") if k % 2 == 0 else ("new", "old")
                    for which in order:
                        binary = opts.old if which == "old" else opts.new
                        folder = os.path.join(opts.dir, which, f"{project}-{label}-t{t}")
                        result, wall, cpu = one_run(binary, project_dir, folder, args, t)
                        times[which][0].append(wall)
                        times[which][1].append(cpu)
                        if which == "old" and reference is None:
                            reference = result
                        elif which == "new":
                            pending = result
                    # Every run of the new binary against the old one.
                    outcome, why = compare_runs(reference, pending, annual_run)
                    if outcome == "DIFFERENT" or (outcome == "last digit" and worst == "identical"):
                        worst, detail = outcome, why
                if worst == "DIFFERENT":
                    failed = True
                ow, oc = times["old"]
                nw, nc = times["new"]
                new_cpu[(project, label, t)] = statistics.median(nc)
                new_wall[(project, label, t)] = statistics.median(nw)
                print(f"{project:7} {label:14} {t:>3}  {worst:10} {fmt(ow):>16} {fmt(nw):>16} "
                      f"{statistics.median(ow) / statistics.median(nw):6.2f} "
                      f"{fmt(oc):>16} {fmt(nc):>16} "
                      f"{statistics.median(oc) / max(statistics.median(nc), 1e-9):6.2f}"
                      + (f"  {detail}" if detail else ""))
                sys.stdout.flush()
    print(f"load at end: {benchlib.load_text()}")
    if 1 in threads and len(threads) > 1:
        print("\nnew binary, medians against its own 1-thread run: CPU ratio (target <= 1.3), wall speed-up")
        for project in projects:
            for label, _ in runs:
                one = new_cpu[(project, label, 1)]
                parts = [f"{t} thr: cpu {new_cpu[(project, label, t)] / max(one, 1e-9):4.2f} "
                         f"wall x{new_wall[(project, label, 1)] / max(new_wall[(project, label, t)], 1e-9):4.2f}"
                         for t in threads if t != 1]
                print(f"{project:7} {label:14} " + "   ".join(parts))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
