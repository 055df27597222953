#!/usr/bin/python3
"""What the shipped program costs while it sits in the test cartridge's game on an X server of its own (Xvfb,
lavapipe): the process's CPU time (utime + stime from /proc) as a share of one core, and per thread its CPU share and
how often it was woken a second (voluntary context switches). A thread that polls on a timer shows as hundreds or
thousands of wake-ups a second; one that sleeps on its queue wakes about as often as work reaches it (the gfx
thread: a screen update per retrace and the game's display lists).
Each figure is the median of several windows, with the lowest and highest beside it.
Usage: bench/renderer_host/program_idle.py BUILD_DIR [SECONDS_PER_WINDOW] [WINDOWS]"""
import os
import statistics
import subprocess
import sys
import time

from host_frames import SCREEN, RootPixels, cpu_seconds, installed_cartridge, stop

TICK = os.sysconf("SC_CLK_TCK")


def threads(pid):
    """Per thread: CPU seconds and voluntary context switches so far. Threads that share a name (helpers inherit
    their creator's) are told apart by their order of creation: "Gfx Thread" is the first, "Gfx Thread #2" the next."""
    totals = {}
    seen = {}
    for tid in sorted(os.listdir("/proc/%d/task" % pid), key=int):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            name = open(base + "comm").read().strip()
            fields = open(base + "stat").read().rsplit(")", 1)[1].split()
            status = open(base + "status").read()
        except OSError:
            continue
        seen[name] = seen.get(name, 0) + 1
        label = name if seen[name] == 1 else "%s #%d" % (name, seen[name])
        switches = next(int(line.split()[1]) for line in status.splitlines() if line.startswith("voluntary_ctxt"))
        totals[label] = ((int(fields[11]) + int(fields[12])) / TICK, switches)
    return totals


def wait_for_game(display, start):
    # The cartridge's background is (R, 101, 166) through the picture: green and blue tell it from black.
    pixels = RootPixels(display)
    try:
        while time.perf_counter() - start < 180:
            _, g, b = pixels.at(SCREEN[0] // 2, SCREEN[1] // 2)
            if 90 <= g <= 112 and 155 <= b <= 177:
                return True
            time.sleep(0.05)
        return False
    finally:
        pixels.close()


def measure(pid, seconds, windows):
    samples = []
    for _ in range(windows):
        threads0, cpu0, t0 = threads(pid), cpu_seconds(pid), time.perf_counter()
        time.sleep(seconds)
        threads1, cpu1, t1 = threads(pid), cpu_seconds(pid), time.perf_counter()
        wall = t1 - t0
        per_thread = {}
        for name, (cpu, wakes) in threads1.items():
            cpu_before, wakes_before = threads0.get(name, (0.0, 0))
            per_thread[name] = (100.0 * (cpu - cpu_before) / wall, (wakes - wakes_before) / wall)
        samples.append((100.0 * (cpu1 - cpu0) / wall, per_thread))
    return samples


def spread(values):
    return "%.1f (%.1f..%.1f)" % (statistics.median(values), min(values), max(values))


def report(samples, seconds):
    print("process CPU, %% of one core, median (min..max) of %d windows of %.0f s: %s" %
          (len(samples), seconds, spread([cpu for cpu, _ in samples])))
    names = set().union(*(per_thread.keys() for _, per_thread in samples))
    rows = []
    for name in names:
        cpu = [per_thread.get(name, (0.0, 0.0))[0] for _, per_thread in samples]
        wakes = [per_thread.get(name, (0.0, 0.0))[1] for _, per_thread in samples]
        rows.append((statistics.median(cpu), name, cpu, wakes))
    print("%-24s %-22s %s" % ("thread", "CPU %", "wake-ups/s"))
    for _, name, cpu, wakes in sorted(rows, key=lambda row: -row[0]):
        if max(cpu) > 0.05 or max(wakes) > 1:
            print("%-24s %-22s %s" % (name, spread(cpu), spread(wakes)))


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    windows = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    program_path = os.path.join(build, "bin", "QuorvanBlocks_testcartridge")
    with installed_cartridge(build) as (display, env, _):
        start = time.perf_counter()
        program = subprocess.Popen([program_path, "--game", "qvc"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            if not wait_for_game(display, start):
                sys.exit("the game's picture did not show within 180 s")
            # Past the start-up work (pipelines, first uploads) before measuring.
            time.sleep(3)
            samples = measure(program.pid, seconds, windows)
        finally:
            stop(program)
    report(samples, seconds)


if __name__ == "__main__":
    main()
