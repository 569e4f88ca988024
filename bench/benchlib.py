"""What bench.py and compare.py share: the benchmark projects, the runs made
on them, running plumcore with its wall and CPU time, and the work a run did.
Standard library only."""

import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The runs of every project: a label and plumcore's arguments after the input.
# Row ranges take rows from the middle of the grid.
RUNS = [
    ("oras", ["NO2", "oras"]),
    ("perc", ["NO2", "perc", "30"]),
    ("eves", ["NO2", "eves"]),
    ("hatastav", ["NO2", "hatastav"]),
    ("PM10*hatastav", ["PM10*", "hatastav"]),
    ("SO2oras", ["SO2", "oras"]),
    ("oras-rows", ["NO2", "oras", "20-45"]),
    ("eves-rows", ["NO2", "eves", "20-45"]),
]
RUN_LABELS = [label for label, _ in RUNS]
PROJECTS = ["small", "medium", "large"]


def find_generator(explicit=None):
    candidates = [explicit] if explicit else []
    for up in (["..", "shared"], ["..", "..", "shared"], ["shared"]):
        candidates.append(os.path.join(ROOT, *up, "bench", "make_projects.py"))
    for c in candidates:
        if c and os.path.isfile(c):
            return os.path.abspath(c)
    sys.exit("make_projects.py not found; give it with --generator")


def make_projects(generator, folder, names):
    subprocess.run([sys.executable, generator, folder, "--only", ",".join(names)],
                   check=True, capture_output=True)


def pairs_per_project(generator, folder):
    """Grid pairs per level and annual pairs (times the non-zero cells) of NO2,
    and the non-zero annual cells, per project."""
    out = subprocess.run([sys.executable, generator, "--check", folder],
                         capture_output=True, text=True).stdout
    found = {}
    current = None
    for line in out.splitlines():
        m = re.match(r"\S*/(\w+)\.inp: ", line)
        if m:
            current = m.group(1)
            found[current] = {"grid": 0, "annual": 0, "cells": 0, "rows": 0}
        if current is None:
            continue
        m = re.search(r"grid (\d+)x(\d+) at", line)
        if m:
            found[current]["rows"] = int(m.group(2))
        m = re.search(r"NO2: source-receptor pairs per level ([\d,]+); eves ([\d,]+)", line)
        if m:
            found[current]["grid"] = int(m.group(1).replace(",", ""))
            found[current]["annual"] = int(m.group(2).replace(",", ""))
        m = re.search(r"annual meteorology: .* (\d+) non-zero cells", line)
        if m:
            found[current]["cells"] = int(m.group(1))
    return found


def input_files(project_dir):
    return sorted(f for f in os.listdir(project_dir)
                  if os.path.splitext(f)[1] in (".inp", ".met", ".hmt"))


def fresh_copy(project_dir, target):
    """The project's input and meteorology files alone in an empty folder."""
    if os.path.isdir(target):
        shutil.rmtree(target)
    os.makedirs(target)
    for f in input_files(project_dir):
        shutil.copy2(os.path.join(project_dir, f), target)
    return target


def run_plumcore(plumcore, inp, args, threads=None):
    """Runs plumcore in the input's folder; returns (exit code, console bytes,
    wall seconds, CPU seconds of the child: user + system)."""
    env = dict(os.environ)
    if threads:
        env["PLUMCORE_THREADS"] = str(threads)
    folder = os.path.dirname(os.path.abspath(inp))
    out_path = os.path.join(folder, ".console")
    with open(out_path, "wb") as out:
        start = time.monotonic()
        proc = subprocess.Popen([os.path.abspath(plumcore), os.path.basename(inp)] + list(args),
                                cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    with open(out_path, "rb") as f:
        console = f.read()
    os.remove(out_path)
    return proc.returncode, console, wall, usage.ru_utime + usage.ru_stime


def result_files(folder):
    """The files a run wrote: everything but the inputs."""
    inputs = set(input_files(folder))
    return sorted(f for f in os.listdir(folder) if f not in inputs and not f.startswith("."))


def profile_points(console):
    """Profile points evaluated by the impact distances of a run, from its
    console: 100 000 points per computed case of a source, 20 000 per
    element of a split source."""
    text = console.decode("utf-8", "replace")
    elements = {}
    for m in re.finditer(r"^\t(?:terület|felület)\t(\S+) .*elemszám=(\d+)db", text, re.M):
        elements[m.group(1)] = int(m.group(2))
    points = 0
    current = None
    for line in text.splitlines():
        m = re.match(r"Vizsgált forrás: (.*)$", line)
        if m:
            current = m.group(1).strip()
        elif line.startswith("\tÁtlagolási idő: ") and current is not None:
            points += 20000 * elements[current] if current in elements else 100000
    return points


def work_done(label, args, console, pairs):
    """Kernel evaluations of a run: grid pairs (the annual ones in the two
    sectors beside each receptor's direction) and profile points. A row-range
    run prints no per-source report, so only its grid rows are counted."""
    mode = args[1]
    grid = pairs.get("grid", 0)
    work = profile_points(console)
    if mode in ("oras", "perc"):
        if len(args) > 2 and "-" in args[2]:
            first, last = (int(v) for v in args[2].split("-"))
            rows = last - first + 1
            work += grid * rows // max(1, pairs.get("rows", 0))
        else:
            work += grid
    elif mode == "eves":
        cells = pairs.get("cells", 0)
        annual = grid * cells * 2 // 16
        if len(args) > 2 and "-" in args[2]:
            first, last = (int(v) for v in args[2].split("-"))
            annual = annual * (last - first + 1) // max(1, pairs.get("rows", 0))
        work += annual
    return work


def load_text():
    """The machine's load averages, as one short text."""
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "?"
