#!/usr/bin/python3
"""The shipped program with the test cartridge on an X server of its own (Xvfb, lavapipe): process start to the first
game picture on the screen, over repeated starts. Each start is a new process on the same data folder (the driver's
shader cache stays warm after the first start, as it does for a player's later starts). For each start it takes the
wall time to the picture and the process's CPU time (utime + stime of all its threads) at that moment, read from /proc
as soon as the picture is seen; the machine's load average is printed beside them, since lavapipe draws on the CPU.
The picture counts as shown when the root window's centre pixel has the cartridge's background colour, read with
XGetImage every 2 ms.
Usage: bench/renderer_host/first_picture.py BUILD_DIR [STARTS]   (default 9; the first, cold start is left out of
the medians)"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from host_frames import SCREEN, RootPixels, cpu_seconds, installed_cartridge, stop


def one_start(build, env, display):
    """Seconds from the process start to the first game picture, and the CPU seconds the process had used by then."""
    with tempfile.TemporaryFile(mode="w+") as log:
        start = time.perf_counter()
        program = subprocess.Popen([os.path.join(build, "bin", "QuorvanBlocks_testcartridge"), "--game", "qvc"],
                                   env=env, stdout=log, stderr=subprocess.STDOUT)
        pixels = RootPixels(display)
        try:
            while time.perf_counter() - start < 180 and program.poll() is None:
                _, g, b = pixels.at(SCREEN[0] // 2, SCREEN[1] // 2)
                # The cartridge's background is (R, 101, 166): green and blue tell it from black.
                if 90 <= g <= 112 and 155 <= b <= 177:
                    return time.perf_counter() - start, cpu_seconds(program.pid)
                time.sleep(0.002)
            return None, None
        finally:
            pixels.close()
            stop(program)
            # The next start must find the screen without this start's picture.
            time.sleep(0.3)


def spread(values, unit):
    return "%.3f %s (%.3f..%.3f, n=%d)" % (statistics.median(values), unit, min(values), max(values), len(values))


def main():
    build = os.path.abspath(sys.argv[1])
    starts = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    walls, cpus, loads = [], [], []
    with installed_cartridge(build) as (display, env, _):
        for i in range(starts):
            load = os.getloadavg()[0]
            wall, cpu = one_start(build, env, display)
            if wall is None:
                print("start %d: no picture" % (i + 1))
                sys.exit(1)
            print("start %d: first picture %.3f s wall, %.3f s CPU, load %.1f%s" %
                  (i + 1, wall, cpu, load, " (cold, left out)" if i == 0 else ""))
            if i > 0:
                walls.append(wall)
                cpus.append(cpu)
                loads.append(load)
    if walls:
        print("start to first picture, median (min..max): %s wall, %s CPU; load %s" %
              (spread(walls, "s"), spread(cpus, "s"), spread(loads, "")))
        print("goal 0.8 s wall: ratio %.2f" % (statistics.median(walls) / 0.8))


if __name__ == "__main__":
    main()
