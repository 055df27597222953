#!/usr/bin/python3
"""Writes the seed inputs of the patcher and placement fuzz targets.

make_seeds.py OUT MOD_SYMS...: OUT/patcher_seeds gets BPS patches made by bps_tool.py's encoder against the
target's image (the first byte picks the image length); OUT/placement_seeds gets each converted mod symbol file
(header dropped, first byte 0xFD: full-length image, header put back), the same placed at the window's end so that
it does not fit, and sections built directly around the window's edges.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import bps_tool  # noqa: E402


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


def patcher_seeds(folder):
    rom = bytes((i * 7) & 0xFF for i in range(64))
    cases = {
        "same": (64, rom),
        "grown": (64, rom[:32] + b"quorvan" + rom[16:64] + rom[:20]),
        "shrunk": (40, rom[8:24] + rom[:8]),
        "from_empty": (0, b"new bytes only"),
    }
    for name, (length, target) in cases.items():
        write(folder, name + ".bin", bytes([length]) + bps_tool.encode(rom[:length], target))


def section(rom, ram, size, bss, fixed, relocs):
    out = bytearray([rom >> 8, rom & 0xFF, ram >> 16, (ram >> 8) & 0xFF, ram & 0xFF, size >> 8, size & 0xFF,
                     bss >> 8, bss & 0xFF, 1 if fixed else 0, len(relocs)])
    for offset, kind, target in relocs:
        out += bytes([offset >> 8, offset & 0xFF, kind, target])
    return out


def placement_seeds(folder, mod_syms):
    for i, path in enumerate(mod_syms):
        with open(path, "rb") as f:
            syms = f.read()[12:]
        write(folder, "mod_%d.bin" % i, bytes([0xFD, 0x10]) + syms)
        write(folder, "mod_%d_at_end.bin" % i, bytes([0xFD, 0xFF]) + syms)
    # Structured: two sections with word relocations, one fixed near the window's start, a load address near its end.
    two = bytes([2]) + section(0, 0x100, 0x40, 0x20, False, [(8, 2, 0), (0x40, 2, 1)]) + section(
        0x40, 0x200, 0x20, 0, False, [(12, 2, 0)])
    write(folder, "sections.bin", bytes([0xFE, 0x20]) + two)
    fixed = bytes([1]) + section(0x10, 0x104, 0x10, 0x10, True, [(8, 2, 0)])
    write(folder, "fixed.bin", bytes([0xFE, 0x00]) + fixed)
    write(folder, "near_end.bin", bytes([0xFE, 0xFE]) + two)


def main():
    out = sys.argv[1]
    patcher_seeds(os.path.join(out, "patcher_seeds"))
    placement_seeds(os.path.join(out, "placement_seeds"), sys.argv[2:])


if __name__ == "__main__":
    main()
