#!/usr/bin/env python3
"""Writes a synthetic cartridge image in native (.z64) byte order for tests.

The 64-byte header carries the byte-order magic, the boot address 0x80000400, the image name at 0x20 and the
game code at 0x3B; a deterministic payload fills the rest. Byte-swapped (.v64) and little-endian (.n64) copies
are made from it with `dd conv=swab` and `objcopy --reverse-bytes=4`.
"""
import argparse
import struct
import sys

MAGIC = bytes([0x80, 0x37, 0x12, 0x40])
BOOT_ADDRESS = 0x80000400
MIN_SIZE = 0x101000


def header(name: bytes, code: bytes) -> bytearray:
    h = bytearray(64)
    h[0:4] = MAGIC
    struct.pack_into(">I", h, 0x04, 0x0000000F)  # clock rate word
    struct.pack_into(">I", h, 0x08, BOOT_ADDRESS)
    struct.pack_into(">I", h, 0x0C, 0x00001444)  # release word
    name = name[:20].ljust(20, b" ")
    h[0x20:0x34] = name
    h[0x3B:0x3F] = code[:4].ljust(4, b"\0")
    return h


def payload(size: int, seed: int) -> bytes:
    # A small linear congruential stream: cheap, deterministic and different for every seed.
    out = bytearray(size)
    state = (seed * 2654435761 + 12345) & 0xFFFFFFFF
    for i in range(0, size - size % 4, 4):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        struct.pack_into(">I", out, i, state)
    return bytes(out)


def build(name: bytes, code: bytes, size: int, seed: int) -> bytes:
    image = header(name, code) + payload(max(size, 64) - 64, seed)
    return bytes(image[:size])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output")
    parser.add_argument("--name", default="QUORVAN VORNIX", help="image name at 0x20 (up to 20 bytes)")
    parser.add_argument("--code", default="NQVE", help="game code at 0x3B (4 bytes)")
    parser.add_argument("--size", type=lambda v: int(v, 0), default=MIN_SIZE,
                        help="total size in bytes (default and usual minimum 0x101000)")
    parser.add_argument("--seed", type=int, default=1, help="payload seed")
    args = parser.parse_args()
    data = build(args.name.encode("ascii"), args.code.encode("ascii"), args.size, args.seed)
    with open(args.output, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
