#!/usr/bin/python3
"""The shipped program with the test cartridge on an X server of its own (Xvfb, lavapipe): process start to the first
presented game frame, and the test scene's mean frame time at resolution scale 1 and 4 (the console picture drawn at
1x, and at 4x downsampled to 1x) against a bare clear-and-present loop on a window of the same size.
The frame time is wall time per presented frame from the renderer's once-a-second present log, and the process's
CPU time per presented frame (lavapipe draws on the CPU, so this is what drawing costs).
Usage: bench/renderer_host/host_frames.py BUILD_DIR [SECONDS]"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

ICD = "/usr/share/vulkan/icd.d/lvp_icd.json"
SCREEN = (1280, 960)
PRESENTS = re.compile(r"\[hifps\] ([0-9.]+) presents/s")


def free_display():
    for number in range(150, 250):
        if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return ":%d" % number
    raise RuntimeError("no free X display")


def pixel(display, x, y):
    out = subprocess.run(["import", "-display", display, "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                          "txt:-"],
                         capture_output=True, text=True).stdout
    found = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1]) if out else None
    return tuple(int(v) for v in found.groups()) if found else (0, 0, 0)


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def configure(data, scale):
    path = os.path.join(data, "QuorvanBlocks", "graphics.json")
    config = json.load(open(path)) if os.path.exists(path) else {}
    config.setdefault("qvc", {})["resolution"] = "Native"
    config["res_option"] = "Original"
    config["ds_option"] = scale
    json.dump(config, open(path, "w"), indent=4)


def run_program(build, env, display, seconds):
    """Seconds from the process start to the first game picture on screen, wall and CPU ms per presented frame, and
    the game window's size."""
    log = tempfile.TemporaryFile(mode="w+")
    start = time.perf_counter()
    program = subprocess.Popen([os.path.join(build, "bin", "QuorvanBlocks_testcartridge"), "--game", "qvc"],
                               env=env, stdout=log, stderr=subprocess.STDOUT)
    first = None
    try:
        # The cartridge's background is (R, 101, 166) through the picture: green and blue tell it from black.
        while first is None and time.perf_counter() - start < 120:
            r, g, b = pixel(display, SCREEN[0] // 2, SCREEN[1] // 2)
            if 90 <= g <= 112 and 155 <= b <= 177:
                first = time.perf_counter() - start
        size = window_size(display)
        time.sleep(3)
        log.seek(0, os.SEEK_END)
        mark = log.tell()
        cpu0, t0 = cpu_seconds(program.pid), time.perf_counter()
        time.sleep(seconds)
        cpu1, t1 = cpu_seconds(program.pid), time.perf_counter()
    finally:
        # A stop signal quits the running game in order, as closing its window does without the quit prompt.
        program.terminate()
        try:
            if program.wait(timeout=60) != 0:
                print("note: the program ended with status %d on SIGTERM" % program.returncode, file=sys.stderr)
        except subprocess.TimeoutExpired:
            print("note: the program did not end within 60 s of SIGTERM; killed", file=sys.stderr)
            program.kill()
            program.wait()
    log.seek(mark)
    rates = [float(m.group(1)) for m in PRESENTS.finditer(log.read())]
    rate = sum(rates) / len(rates) if rates else 0.0
    presents = rate * (t1 - t0)
    wall = 1000.0 / rate if rate else float("nan")
    cpu = (cpu1 - cpu0) * 1000.0 / presents if presents else float("nan")
    return first, wall, cpu, size


def window_size(display):
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True).stdout
    sizes = [tuple(int(v) for v in m.groups()) for m in re.finditer(r'"Quorvan Blocks".*?\s(\d+)x(\d+)\+', tree)]
    return max(sizes) if sizes else (SCREEN[0], SCREEN[1])


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 8.0
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        with tempfile.TemporaryDirectory() as data:
            env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
                       XDG_DATA_HOME=data, VK_ICD_FILENAMES=ICD, PRISMO_HIFPS_LOG="1")
            env.pop("VK_INSTANCE_LAYERS", None)
            image = os.path.join(build, "app", "src", "main", "gamecode", "test_cartridge", "test-cartridge.z64")
            subprocess.run([os.path.join(build, "bin", "QuorvanBlocks_testcartridge"), "--install-rom", image],
                           env=env, check=True, capture_output=True)
            results = {}
            for scale in (1, 4):
                configure(data, scale)
                results[scale] = run_program(build, env, display, seconds)
        width, height = results[1][3]
        bare = subprocess.run([os.path.join(build, "bin", "bare_present_bench"), str(width), str(height), "300"],
                              env=env, check=True, capture_output=True, text=True).stdout.split()
    finally:
        xvfb.terminate()
        xvfb.wait()
    bare_ms = float(bare[2])
    print("window %sx%s, bare clear-and-present loop: %.3f ms per frame" % (bare[0], bare[1], bare_ms))
    for scale, (first, wall, cpu, _) in results.items():
        print("scale %dx: start to first presented frame %.2f s; %.2f ms per presented frame (wall), %.2f ms CPU"
              % (scale, first if first is not None else float("nan"), wall, cpu))
        print("scale %dx: ratio to the bare loop: wall %.1f, CPU %.1f" % (scale, wall / bare_ms, cpu / bare_ms))
    print("ratio 4x/1x: wall %.2f, CPU %.2f" % (results[4][1] / results[1][1], results[4][2] / results[1][2]))


if __name__ == "__main__":
    main()
