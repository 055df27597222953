#!/usr/bin/python3
"""Runs every libFuzzer target of a build folder for a while and prints one line per target (not part of CI).

    scripts/fuzz.py [--build build] [--minutes 5] [--jobs 1] [-R REGEX]

The targets are the build's fuzz tests as ctest knows them (their seed folders and limits included, their fixed
run count dropped). Each target's corpus is kept in BUILD/fuzz_corpus/<target>, so later runs go on from it, and
what it finds lands in BUILD/fuzz_findings/<target>/. A finding ends that target's run; its line names the file.
Exit status 1 when any target found something.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time

DROPPED = ("-runs=",)


def fuzz_tests(build, pattern):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    for test in json.loads(listing.stdout)["tests"]:
        command = test.get("command")
        name = test["name"]
        if not command or not name.endswith("_fuzz") or not re.search(pattern, name):
            continue
        # Only libFuzzer programs: a fuzz test run through a script keeps its own loop.
        if os.path.basename(command[0]) != name:
            continue
        workdir = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), build)
        yield name, command, workdir


def run_target(build, minutes, name, command, workdir):
    corpus = os.path.join(build, "fuzz_corpus", name)
    findings = os.path.join(build, "fuzz_findings", name) + os.sep
    os.makedirs(corpus, exist_ok=True)
    os.makedirs(findings, exist_ok=True)
    options = [a for a in command[1:] if a.startswith("-") and not a.startswith(DROPPED)]
    folders = [a for a in command[1:] if not a.startswith("-")]
    # The first folder is the corpus ctest empties before each run; the others are seeds.
    seeds = folders[1:] if folders else []
    args = [command[0], *options, f"-max_total_time={int(minutes * 60)}", "-print_final_stats=1",
            f"-artifact_prefix={findings}", corpus, *seeds]
    start = time.monotonic()
    result = subprocess.run(args, cwd=workdir, capture_output=True, text=True, errors="replace")
    elapsed = time.monotonic() - start
    log = result.stderr
    with open(os.path.join(build, "fuzz_findings", name + ".log"), "w") as f:
        f.write(log)
    runs = re.findall(r"stat::number_of_executed_units:\s*(\d+)", log)
    coverage = re.findall(r"\bcov: (\d+)", log)
    leaks = int("ERROR: LeakSanitizer" in log)
    timeouts = int("ERROR: libFuzzer: timeout" in log)
    crashes = int(result.returncode != 0 and not leaks and not timeouts)
    artifact = re.findall(r"Test unit written to (\S+)", log)
    line = (f"{name}: runs {runs[-1] if runs else '?'}, coverage {coverage[-1] if coverage else '?'} edges, "
            f"crashes {crashes}, leaks {leaks}, time-outs {timeouts}, {elapsed:.0f} s")
    if artifact:
        line += f", input {artifact[-1]}"
    return line, crashes + leaks + timeouts > 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--minutes", type=float, default=5)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("-R", dest="pattern", default="")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    targets = list(fuzz_tests(build, options.pattern))
    if not targets:
        print("no fuzz targets built in " + build, file=sys.stderr)
        return 2
    found = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        jobs = [pool.submit(run_target, build, options.minutes, *t) for t in targets]
        for job in jobs:
            line, finding = job.result()
            print(line, flush=True)
            found |= finding
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
