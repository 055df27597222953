#!/usr/bin/python3
"""The shipped program with the test cartridge on an X server of its own (Xvfb, lavapipe): process start to the first
presented game frame, and the test scene's frames at resolution scale 1 and 4 (the console picture drawn at 1x, and
at 4x downsampled to 1x) against a bare clear-and-present loop on a window of the same size, paced at the rate the
program presented at so that both sides present the same way.
Both sides are given in the same units: wall ms per presented frame, and the process's CPU ms per presented frame
(lavapipe draws on the CPU, so this is what drawing costs); the CPU ratio divides CPU by CPU, and the difference is
what the program's own code, its drawing and its idle threads cost per frame beyond a bare present. The program's
frame count comes from the renderer's once-a-second present log; the first picture is found by reading one pixel of
the root window through Xlib, a few milliseconds a poll. It also prints how often the busiest threads were woken a
second (their voluntary context switches), where a thread polling on a timer stands out.
Usage: bench/renderer_host/host_frames.py BUILD_DIR [SECONDS]"""
import contextlib
import ctypes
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


class RootPixels:
    """One pixel of the root window at a time through Xlib's XGetImage."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display %s" % display)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def at(self, x, y):
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, all_planes, z_pixmap)
        if not image:
            return (0, 0, 0)
        value = self.x11.XGetPixel(image, 0, 0)
        self.x11.XDestroyImage(image)
        # The 24-bit visual of the server started below: red, green and blue bytes from the top.
        return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stop(program):
    """Asks the program to quit with a stop signal, which ends the running game in order, as closing its window does
    without the quit prompt; kills it when it has not ended within a minute. Returns its exit status."""
    program.terminate()
    try:
        return program.wait(timeout=60)
    except subprocess.TimeoutExpired:
        print("note: the program did not end within 60 s of SIGTERM; killed", file=sys.stderr)
        program.kill()
        return program.wait()


def thread_switches(pid):
    """Per thread name, the voluntary context switches so far: how often the threads went to sleep and were woken."""
    counts = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            name = open("/proc/%d/task/%s/comm" % (pid, tid)).read().strip()
            status = open("/proc/%d/task/%s/status" % (pid, tid)).read()
        except OSError:
            continue
        found = re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M)
        if found:
            counts[name] = counts.get(name, 0) + int(found.group(1))
    return counts


def configure(data, scale):
    path = os.path.join(data, "QuorvanBlocks", "graphics.json")
    config = json.load(open(path)) if os.path.exists(path) else {}
    config.setdefault("qvc", {})["resolution"] = "Native"
    config["res_option"] = "Original"
    config["ds_option"] = scale
    json.dump(config, open(path, "w"), indent=4)


def run_program(build, env, display, seconds):
    """Seconds from the process start to the first game picture on screen, presents a second, wall and CPU ms per
    presented frame, and the game window's size."""
    log = tempfile.TemporaryFile(mode="w+")
    start = time.perf_counter()
    program = subprocess.Popen([os.path.join(build, "bin", "QuorvanBlocks_testcartridge"), "--game", "qvc"],
                               env=env, stdout=log, stderr=subprocess.STDOUT)
    first = None
    try:
        # The cartridge's background is (R, 101, 166) through the picture: green and blue tell it from black.
        pixels = RootPixels(display)
        while first is None and time.perf_counter() - start < 120:
            r, g, b = pixels.at(SCREEN[0] // 2, SCREEN[1] // 2)
            if 90 <= g <= 112 and 155 <= b <= 177:
                first = time.perf_counter() - start
            else:
                time.sleep(0.005)
        pixels.close()
        size = window_size(display)
        time.sleep(3)
        log.seek(0, os.SEEK_END)
        mark = log.tell()
        switches0 = thread_switches(program.pid)
        cpu0, t0 = cpu_seconds(program.pid), time.perf_counter()
        time.sleep(seconds)
        cpu1, t1 = cpu_seconds(program.pid), time.perf_counter()
        switches1 = thread_switches(program.pid)
    finally:
        if stop(program) != 0:
            print("note: the program ended with status %d on SIGTERM" % program.returncode, file=sys.stderr)
    log.seek(mark)
    rates = [float(m.group(1)) for m in PRESENTS.finditer(log.read())]
    rate = sum(rates) / len(rates) if rates else 0.0
    presents = rate * (t1 - t0)
    wall = 1000.0 / rate if rate else float("nan")
    cpu = (cpu1 - cpu0) * 1000.0 / presents if presents else float("nan")
    wakes = {name: (switches1[name] - switches0.get(name, 0)) / (t1 - t0) for name in switches1}
    return first, rate, wall, cpu, size, wakes


def window_size(display):
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True).stdout
    sizes = [tuple(int(v) for v in m.groups()) for m in re.finditer(r'"Quorvan Blocks".*?\s(\d+)x(\d+)\+', tree)]
    return max(sizes) if sizes else (SCREEN[0], SCREEN[1])


@contextlib.contextmanager
def installed_cartridge(build, **extra_env):
    """An X server of its own and a data folder holding the installed test cartridge, for the program to run in.
    Yields the display, the program's environment and the data folder."""
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        with tempfile.TemporaryDirectory() as data:
            env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
                       XDG_DATA_HOME=data, VK_ICD_FILENAMES=ICD, **extra_env)
            env.pop("VK_INSTANCE_LAYERS", None)
            image = os.path.join(build, "app", "gamecode", "test_cartridge", "test-cartridge.z64")
            subprocess.run([os.path.join(build, "bin", "QuorvanBlocks_testcartridge"), "--install-rom", image],
                           env=env, check=True, capture_output=True)
            yield display, env, data
    finally:
        xvfb.terminate()
        xvfb.wait()


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 8.0
    with installed_cartridge(build, PRISMO_HIFPS_LOG="1") as (display, env, data):
        results = {}
        for scale in (1, 4):
            configure(data, scale)
            results[scale] = run_program(build, env, display, seconds)
        width, height = results[1][4]
        bare = {}
        for scale, result in results.items():
            # Paced at the rate the program presented at, so that both sides wait for the chain alike.
            rate = result[1] if result[1] > 0 else 60.0
            out = subprocess.run([os.path.join(build, "bin", "bare_present_bench"), str(width), str(height),
                                  str(int(max(60, rate * 5))), "%.3f" % rate],
                                 env=env, check=True, capture_output=True, text=True).stdout.split()
            bare[scale] = (int(out[0]), int(out[1]), float(out[2]), float(out[3]), rate)
    for scale, (first, rate, wall, cpu, _, wakes) in results.items():
        bw, bh, bare_wall, bare_cpu, bare_rate = bare[scale]
        print("scale %dx: start to first presented frame %.2f s; %.1f presents/s" %
              (scale, first if first is not None else float("nan"), rate))
        print("  program: %.2f ms wall, %.2f ms CPU per presented frame" % (wall, cpu))
        print("  bare clear-and-present loop, %dx%d, paced at %.1f/s: %.2f ms wall, %.2f ms CPU per frame" %
              (bw, bh, bare_rate, bare_wall, bare_cpu))
        print("  CPU per frame: program / bare %.1f; program - bare %.2f ms" % (cpu / bare_cpu, cpu - bare_cpu))
        busiest = sorted(wakes.items(), key=lambda item: -item[1])[:6]
        print("  wake-ups a second (voluntary switches) of the busiest threads: " +
              ", ".join("%s %.0f" % (name, rate) for name, rate in busiest))
    print("ratio 4x/1x: wall %.2f, CPU %.2f" % (results[4][2] / results[1][2], results[4][3] / results[1][3]))


if __name__ == "__main__":
    main()
