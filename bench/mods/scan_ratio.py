#!/usr/bin/python3
"""Builds 300 fixture mods (150 zip archives, 150 folders), then compares the best time of one scan_mods pass with
the best time Python's zipfile takes to open each archive and read its "mod.json" (folders: read the file).
Usage: bench/mods/scan_ratio.py BUILD_DIR [ROUNDS]. The goal is a ratio of at most 2."""
import json
import os
import subprocess
import sys
import tempfile
import time
import zipfile


def manifest(mod_id, options):
    return json.dumps({"game_id": "qvc", "id": mod_id, "display_name": mod_id, "version": "1.0.0",
                       "authors": ["bench"], "minimum_vantic_version": "0.1.0",
                       "config_schema": {"options": options}})


def build(mods):
    options = [{"id": "o%d" % i, "name": "O", "type": "Number", "default": i} for i in range(8)]
    for i in range(150):
        with zipfile.ZipFile(os.path.join(mods, "z%03d.nvm" % i), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("mod.json", manifest("z%03d" % i, options))
            z.writestr("mod_binary.bin", os.urandom(64 * 1024))
            z.writestr("thumb.png", os.urandom(4096))
        folder = os.path.join(mods, "f%03d" % i)
        os.mkdir(folder)
        open(os.path.join(folder, "mod.json"), "w").write(manifest("f%03d" % i, options))


def python_pass(mods):
    start = time.perf_counter()
    for name in os.listdir(mods):
        path = os.path.join(mods, name)
        if os.path.isdir(path):
            open(os.path.join(path, "mod.json"), "rb").read()
        else:
            with zipfile.ZipFile(path) as z:
                z.read("mod.json")
    return time.perf_counter() - start


def main():
    build_dir = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as data:
        mods = os.path.join(data, "mods")
        os.makedirs(mods)
        os.makedirs(os.path.join(data, "mod_config"))
        build(mods)
        python_best = min(python_pass(mods) for _ in range(rounds))
        out = subprocess.run([os.path.join(build_dir, "bin", "mods_scan_bench"), data, str(rounds)],
                             check=True, capture_output=True, text=True).stdout.split()
        opened, scan_best = int(out[0]), float(out[1])
    print("mods opened: %d" % opened)
    print("scan_mods best: %.3f ms" % (scan_best * 1e3))
    print("python zipfile best: %.3f ms" % (python_best * 1e3))
    print("ratio scan/python: %.2f (goal <= 2)" % (scan_best / python_best))


if __name__ == "__main__":
    main()
