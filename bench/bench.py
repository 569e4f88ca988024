#!/usr/bin/env python3
"""Benchmark driver for plumcore.

Generates the standard benchmark projects (small, medium, large) with the
project generator kept beside the repository (../shared/bench/make_projects.py,
or the path given with --generator), runs plumcore on them and prints one row
per run: wall time, source-receptor evaluations per second and thread count.

  python3 bench/bench.py                 # all runs
  python3 bench/bench.py --only small    # one project
  python3 bench/bench.py --only medium --threads 1 --repeat 3

The engine uses every core unless PLUMCORE_THREADS (or --threads, which
sets it for the runs) asks for fewer; the threads column shows the count the
engine takes. With --repeat N every run is made N times and the shortest wall
time is shown (other work on the machine only ever slows a run down).
Timing runs ("...teszt") show the seconds the engine measured or estimated.
Backups of earlier runs are deleted before each run so that nothing resumes.
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

RUNS = {
    "small": [("NO2", "oras"), ("NO2", "perc", "30"), ("NO2", "eves"), ("NO2", "hatastav")],
    "medium": [("NO2", "oras"), ("NO2", "perc", "30"), ("NO2", "eves"), ("NO2", "hatastav"),
               ("PM10*", "hatastav")],
    "large": [("NO2", "orasteszt"), ("NO2", "evesteszt")],
}


def find_generator(explicit):
    candidates = [explicit] if explicit else []
    candidates += [os.path.join(ROOT, "..", "shared", "bench", "make_projects.py"),
                   os.path.join(ROOT, "shared", "bench", "make_projects.py")]
    for c in candidates:
        if c and os.path.isfile(c):
            return c
    sys.exit("make_projects.py not found; give it with --generator")


def pairs_per_project(generator, folder):
    """Pairs per level (grid) and annual pairs (x non-zero cells), per project."""
    out = subprocess.run([sys.executable, generator, "--check", folder],
                         capture_output=True, text=True).stdout
    pairs = {}
    current = None
    for line in out.splitlines():
        m = re.match(r"\S*/(\w+)\.inp: ", line)
        if m:
            current = m.group(1)
        m = re.search(r"NO2: source-receptor pairs per level ([\d,]+); eves ([\d,]+)", line)
        if m and current:
            pairs[current] = (int(m.group(1).replace(",", "")), int(m.group(2).replace(",", "")))
    return pairs


def run_one(plumcore, inp, args, env, repeat):
    base = os.path.splitext(inp)[0]
    best = None
    for _ in range(repeat):
        for f in glob.glob(base + "_*.bckd") + glob.glob(base + "_*.bdix"):
            os.remove(f)
        start = time.monotonic()
        proc = subprocess.run([plumcore, inp] + list(args), capture_output=True, env=env)
        wall = time.monotonic() - start
        last = proc.stdout.decode("utf-8", "replace").strip().splitlines()[-1:] or [""]
        if best is None or wall < best[0]:
            best = (wall, proc.returncode, last[0])
    return best


def engine_threads(env):
    """The thread count the engine takes: the cores, or fewer by PLUMCORE_THREADS."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    wanted = env.get("PLUMCORE_THREADS", "")
    return min(cores, int(wanted)) if wanted.isdigit() and int(wanted) > 0 else cores


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--only", default="small,medium,large")
    ap.add_argument("--generator")
    ap.add_argument("--plumcore", default=os.path.join(ROOT, "build", "bin", "plumcore"))
    ap.add_argument("--dir", default=os.path.join(HERE, "projects"))
    ap.add_argument("--threads", type=int, help="PLUMCORE_THREADS for the runs")
    ap.add_argument("--repeat", type=int, default=1, help="runs per line, the shortest is shown")
    opts = ap.parse_args()
    env = dict(os.environ)
    if opts.threads:
        env["PLUMCORE_THREADS"] = str(opts.threads)

    generator = find_generator(opts.generator)
    names = [n for n in opts.only.split(",") if n]
    subprocess.run([sys.executable, generator, opts.dir, "--only", ",".join(names)],
                   check=True, capture_output=True)
    pairs = pairs_per_project(generator, opts.dir)
    threads = engine_threads(env)

    print(f"{'project':8} {'run':22} {'exit':>4} {'wall s':>9} {'pairs':>15} {'pairs/s':>12} {'threads':>7}  last line")
    for name in names:
        inp = os.path.join(opts.dir, name, name + ".inp")
        for args in RUNS[name]:
            wall, code, last = run_one(opts.plumcore, inp, args, env, max(1, opts.repeat))
            mode = args[1]
            grid, annual = pairs.get(name, (0, 0))
            work = annual if mode.startswith("eves") else (grid if mode in ("oras", "perc") else 0)
            rate = f"{work / wall:,.0f}" if work and wall > 0 and not mode.endswith("teszt") else "-"
            shown = f"{work:,}" if work else "-"
            print(f"{name:8} {' '.join(args):22} {code:>4} {wall:9.3f} {shown:>15} {rate:>12} {threads:>7}  {last[:60]}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
