#!/usr/bin/env python3
"""Where the program takes FTD2XX.DLL from: only its own folder (or the
system folder). A copy in the current directory or on PATH must never be
loaded, and a missing or incomplete driver must not crash anything."""
import argparse
import os
import shutil
import subprocess
import sys

parser = argparse.ArgumentParser()
for name in ("--probe", "--sim", "--sim-missing-write", "--work", "--wine"):
    parser.add_argument(name, required=True)
args = parser.parse_args()


def lay_out(folder, files):
    path = os.path.join(args.work, folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for source, name in files:
        shutil.copy(source, os.path.join(path, name))
    return path


def trace_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line for line in f if line.strip()]


# Each row: what lies where, what the probe must report, whether the
# simulated driver may have been called.
CASES = [
    # No driver anywhere: every open fails, nothing crashes.
    dict(name="no driver", beside=None, in_cwd=None, on_path=None, driver="absent", failed=2, called=False),
    # A DLL planted in the current directory is not taken.
    dict(name="planted in current directory", beside=None, in_cwd="sim", on_path=None,
         driver="absent", failed=2, called=False),
    # Nor one in a folder on PATH.
    dict(name="planted on PATH", beside=None, in_cwd=None, on_path="sim", driver="absent", failed=2, called=False),
    # Beside the program it is the driver.
    dict(name="beside the program", beside="sim", in_cwd=None, on_path=None, driver="loaded", failed=0, called=True),
    # A driver without one of the six functions counts as none, and none of
    # its functions is called.
    dict(name="driver lacking FT_Write", beside="missing", in_cwd=None, on_path=None,
         driver="absent", failed=2, called=False),
]

dlls = {"sim": args.sim, "missing": args.sim_missing_write}
failures = 0
for case in CASES:
    slug = case["name"].replace(" ", "-")
    trace = os.path.join(args.work, slug + ".trace")
    os.makedirs(args.work, exist_ok=True)
    if os.path.exists(trace):
        os.remove(trace)
    program_dir = lay_out(slug + "/program", [(args.probe, "loader_probe.exe")] +
                          ([(dlls[case["beside"]], "FTD2XX.dll")] if case["beside"] else []))
    cwd = lay_out(slug + "/cwd", [(dlls[case["in_cwd"]], "FTD2XX.dll")] if case["in_cwd"] else [])
    env = dict(os.environ, FTSIM_TRACE=trace)
    if case["on_path"]:
        path_dir = lay_out(slug + "/path", [(dlls[case["on_path"]], "FTD2XX.dll")])
        env["WINEPATH"] = path_dir
    result = subprocess.run([args.wine, os.path.join(program_dir, "loader_probe.exe")], cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    expected = f"driver={case['driver']} failed_opens={case['failed']}"
    problems = []
    if result.returncode != 0:
        problems.append(f"exit code {result.returncode}")
    if expected not in result.stdout:
        problems.append(f"printed {result.stdout.strip()!r}, expected {expected!r}")
    called = any(" FT_" in line for line in trace_lines(trace))
    if called != case["called"]:
        problems.append(f"simulated driver called: {called}, expected {case['called']}")
    status = "ok" if not problems else "FAILED: " + "; ".join(problems)
    print(f"{case['name']}: {status}")
    failures += bool(problems)

print(f"{len(CASES) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
