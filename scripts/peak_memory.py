#!/usr/bin/python3
"""Peak resident memory of the shipped program on an X server of its own (Xvfb, lavapipe), against its goals: the
launcher after a fresh start, and the test cartridge running. Each program runs until its picture is on the screen
(the launcher's backdrop, the cartridge's background), then SECONDS more; then its peak (VmHWM) is read and it is
stopped with SIGTERM. Not a test: the figures depend on the machine's drivers.
Usage: scripts/peak_memory.py [BUILD_DIR] [SECONDS]   (default build, 10)"""
import os
import re
import subprocess
import sys
import tempfile
import time

ICD = "/usr/share/vulkan/icd.d/lvp_icd.json"
GOALS_GB = {"launcher": 0.3, "test cartridge": 0.5}


def free_display():
    for number in range(150, 250):
        if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return ":%d" % number
    raise RuntimeError("no free X display")


def pixel(display, x, y):
    out = subprocess.run(["import", "-display", display, "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                          "txt:-"], capture_output=True, text=True).stdout
    found = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1]) if out else None
    return tuple(int(v) for v in found.groups()) if found else (0, 0, 0)


# The launcher's backdrop at (300, 300); the cartridge's background (R, 101, 166) in the middle of the screen.
def launcher_shown(display):
    return pixel(display, 300, 300) == (8, 7, 13)


def cartridge_shown(display):
    _, g, b = pixel(display, 640, 480)
    return 90 <= g <= 112 and 155 <= b <= 177


def peak_gb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / (1024.0 * 1024.0)
    return float("nan")


def run_for(args, env, shown, seconds):
    program = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        start = time.monotonic()
        while not shown(env["DISPLAY"]):
            if time.monotonic() - start > 300 or program.poll() is not None:
                raise RuntimeError("%s showed no picture" % args[0])
            time.sleep(0.5)
        time.sleep(seconds)
        if program.poll() is not None:
            raise RuntimeError("%s ended early with status %d" % (args[0], program.returncode))
        return peak_gb(program.pid)
    finally:
        program.terminate()
        try:
            program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x960x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    results = {}
    try:
        time.sleep(1)
        with tempfile.TemporaryDirectory() as data:
            env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
                       XDG_DATA_HOME=data, HOME=data, VK_ICD_FILENAMES=ICD)
            env.pop("VK_INSTANCE_LAYERS", None)
            results["launcher"] = run_for([os.path.join(build, "bin", "QuorvanBlocks")], env, launcher_shown, seconds)
            cartridge = os.path.join(build, "bin", "QuorvanBlocks_testcartridge")
            image = os.path.join(build, "app", "gamecode", "test_cartridge", "test-cartridge.z64")
            subprocess.run([cartridge, "--install-rom", image], env=env, check=True, capture_output=True)
            results["test cartridge"] = run_for([cartridge, "--game", "qvc"], env, cartridge_shown, seconds)
    finally:
        xvfb.terminate()
        xvfb.wait()
    worst = 0
    for name, peak in results.items():
        goal = GOALS_GB[name]
        print("%s: peak resident %.3f GB, goal at most %.2f GB, ratio %.2f" % (name, peak, goal, peak / goal))
        worst = max(worst, peak / goal)
    return 0 if worst <= 1.0 else 1


if __name__ == "__main__":
    sys.exit(main())
