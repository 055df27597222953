#!/usr/bin/python3
"""Writes the zip-pack fuzz target's seeds: every archive of the pack fixtures, once behind each first byte the
target reads as its base-folder choice (0: none, 1: "base", 2: "textures").

    make_seeds.py PACK_FIXTURES OUTPUT_FOLDER
"""
import os
import shutil
import sys

BASE_CHOICES = 3


def main():
    packs, out = sys.argv[1], sys.argv[2]
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    for name in sorted(os.listdir(packs)):
        path = os.path.join(packs, name)
        # The bombs' central directories lie far past the input length the target reads: cut off, they seed nothing.
        if not os.path.isfile(path) or name.startswith("bomb_"):
            continue
        with open(path, "rb") as f:
            archive = f.read()
        for choice in range(BASE_CHOICES):
            with open(os.path.join(out, f"{name}.{choice}"), "wb") as f:
                f.write(bytes([choice]) + archive)
    return 0


if __name__ == "__main__":
    sys.exit(main())
