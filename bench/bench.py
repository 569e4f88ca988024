#!/usr/bin/env python3
"""Benchmark driver for plumcore.

Generates the standard benchmark projects (small, medium, large) with the
project generator kept beside the repository (../shared/bench/make_projects.py,
or the path given with --generator), runs plumcore in every mode on them and
prints one row per run: wall and CPU time (user + system of the engine), the
work done and the work per second of wall time.

  python3 bench/bench.py                              # every run of every project
  python3 bench/bench.py --only large --runs oras,hatastav --threads 1 --repeat 3

Work is counted in kernel evaluations: the source-receptor pairs of the grid
(of an annual run: the pairs times the non-zero annual cells of the two
sectors beside each receptor's direction, 2/16 of all cells) plus the
profile points of the impact distances (100 000 per computed case of a
source, 20 000 per element of a split source, read from the run's console).
Timing runs ("...teszt", --timing) show the seconds the engine estimated.

The engine uses every core unless PLUMCORE_THREADS (or --threads) asks for
fewer. With --repeat N every run is made N times; the shortest and the
median are shown. Each run starts from a fresh copy of the project, so that
nothing resumes. To compare two binaries, use compare.py.
"""

import argparse
import os
import statistics
import sys

import benchlib

TIMING_RUNS = [("orasteszt", ["NO2", "orasteszt"]), ("evesteszt", ["NO2", "evesteszt"])]


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--only", default=",".join(benchlib.PROJECTS), help="projects")
    ap.add_argument("--runs", default=",".join(benchlib.RUN_LABELS),
                    help="labels: " + ", ".join(benchlib.RUN_LABELS))
    ap.add_argument("--timing", action="store_true", help="also the timing runs")
    ap.add_argument("--generator")
    ap.add_argument("--plumcore", default=os.path.join(benchlib.ROOT, "build", "bin", "plumcore"))
    ap.add_argument("--dir", default="/tmp/plumora-bench")
    ap.add_argument("--threads", type=int, help="PLUMCORE_THREADS for the runs")
    ap.add_argument("--repeat", type=int, default=1)
    opts = ap.parse_args()

    generator = benchlib.find_generator(opts.generator)
    names = [n for n in opts.only.split(",") if n]
    wanted = [r for r in opts.runs.split(",") if r]
    runs = [(label, args) for label, args in benchlib.RUNS if label in wanted]
    if opts.timing:
        runs += TIMING_RUNS
    source_dir = os.path.join(opts.dir, "projects")
    benchlib.make_projects(generator, source_dir, names)
    pairs = benchlib.pairs_per_project(generator, source_dir)

    print(f"plumcore {opts.plumcore}, threads {opts.threads or 'all'}, "
          f"load at start: {benchlib.load_text()}")
    print(f"{'project':8} {'run':14} {'exit':>4} {'wall min/med':>15} {'cpu min/med':>15} "
          f"{'evaluations':>15} {'eval/s':>13}  last line")
    for name in names:
        project_dir = os.path.join(source_dir, name)
        for label, args in runs:
            walls, cpus = [], []
            for _ in range(max(1, opts.repeat)):
                folder = benchlib.fresh_copy(project_dir, os.path.join(opts.dir, "run", name))
                inp = os.path.join(folder, name + ".inp")
                code, console, wall, cpu = benchlib.run_plumcore(opts.plumcore, inp, args,
                                                                 opts.threads)
                walls.append(wall)
                cpus.append(cpu)
            timing = label.endswith("teszt")
            work = 0 if timing else benchlib.work_done(label, args, console, pairs.get(name, {}))
            rate = f"{work / statistics.median(walls):,.0f}" if work else "-"
            lines = console.decode("utf-8", "replace").strip().splitlines()
            last = lines[-1] if lines else ""
            print(f"{name:8} {label:14} {code:>4} {min(walls):7.2f} {statistics.median(walls):7.2f} "
                  f"{min(cpus):7.2f} {statistics.median(cpus):7.2f} "
                  f"{work:>15,} {rate:>13}  {last[:50]}")
            sys.stdout.flush()
    print(f"load at end: {benchlib.load_text()}")


if __name__ == "__main__":
    main()
