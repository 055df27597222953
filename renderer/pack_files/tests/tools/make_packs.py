#!/usr/bin/python3
"""Builds the zip texture packs the pack tests read, with three independent writers: the `zip` tool, Python's
zipfile, and a small writer of our own for what neither makes (zstd entries, method 93 via python3-zstandard,
short streams, hostile names, sizes and offsets).

    make_packs.py OUTPUT_FOLDER
"""
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

import zstandard

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools"))
from make_zip_bomb import write_bomb  # noqa: E402


def pattern(n, step=7):
    return bytes((i * step) % 251 for i in range(n))


def raw_zip(path, entries, cut=None):
    """entries: dicts with name (bytes), payload (bytes as stored), method, size (declared), and optional
    crc, offset (central-directory local-header offset) and comp_size (declared) overrides."""
    out = bytearray()
    central = bytearray()
    for e in entries:
        offset = len(out)
        payload = e["payload"]
        crc = e.get("crc", 0)
        comp = e.get("comp_size", len(payload))
        header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, e["method"], 0, 0, crc, comp, e["size"],
                             len(e["name"]), 0)
        out += header + e["name"] + payload
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, e["method"], 0, 0, crc, comp,
                               e["size"], len(e["name"]), 0, 0, 0, 0, 0, e.get("offset", offset))
        central += e["name"]
    cd_offset = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), cd_offset, 0)
    if cut is not None:
        out = out[:cut]
    with open(path, "wb") as f:
        f.write(out)


def deflate_raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def main():
    root = sys.argv[1]
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)

    # The zip tool: a folder with a stored file, a deflated file and a sub-folder.
    src = os.path.join(root, "tool_src")
    os.makedirs(os.path.join(src, "textures", "sub"))
    with open(os.path.join(src, "prismo.json"), "wb") as f:
        f.write(b'{"configuration": {"hashVersion": 5}}')
    with open(os.path.join(src, "textures", "sub", "big.bin"), "wb") as f:
        f.write(pattern(100000))
    with open(os.path.join(src, "textures", "small.txt"), "wb") as f:
        f.write(b"hello pack")
    subprocess.run(["zip", "-q", "-r", "-X", os.path.join(root, "tool.pmz"), "."], cwd=src, check=True)
    subprocess.run(["zip", "-q", "-0", "-X", os.path.join(root, "tool.pmz"), "prismo.json"], cwd=src, check=True)
    shutil.rmtree(src)

    # zipfile: backslash names, a base folder, a repeated name, and methods the packs do not read.
    with zipfile.ZipFile(os.path.join(root, "python.pmz"), "w") as z:
        z.writestr("dir\\back.txt", b"backslash", zipfile.ZIP_DEFLATED)
        z.writestr("base/inside.txt", b"inside", zipfile.ZIP_STORED)
        z.writestr("base/deep/more.txt", b"more", zipfile.ZIP_DEFLATED)
        z.writestr("outside.txt", b"outside", zipfile.ZIP_STORED)
        z.writestr("dup.txt", b"first", zipfile.ZIP_STORED)
        z.writestr("bzip2.txt", b"bzip2 data", zipfile.ZIP_BZIP2)
        z.writestr("lzma.txt", b"lzma data", zipfile.ZIP_LZMA)
        z.writestr("folder/", b"")
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            z.writestr("dup.txt", b"second", zipfile.ZIP_STORED)

    # Our writer: zstd entries (method 93), short streams, and a deflate entry among them.
    data = pattern(5000, 13)
    frame = zstandard.ZstdCompressor(level=3).compress(data)
    raw_zip(os.path.join(root, "zstd.pmz"), [
        {"name": b"zstd.bin", "payload": frame, "method": 93, "size": len(data)},
        {"name": b"zstd_short.bin", "payload": frame, "method": 93, "size": len(data) + 10},
        {"name": b"deflate_short.bin", "payload": deflate_raw(data), "method": 8, "size": len(data) + 10},
        {"name": b"deflate.bin", "payload": deflate_raw(data), "method": 8, "size": len(data)},
        {"name": b"deflate_cut.bin", "payload": deflate_raw(data)[:40], "method": 8, "size": len(data)},
        {"name": b"zstd_garbage.bin", "payload": b"\x28\xb5\x2f\xfd" + b"\xff" * 20, "method": 93, "size": 100},
    ])

    # Hostile archives: names leaving the pack, huge declared sizes, data past the end of the file.
    raw_zip(os.path.join(root, "slip.pmz"), [
        {"name": b"../evil.txt", "payload": b"evil", "method": 0, "size": 4},
        {"name": b"/abs.txt", "payload": b"abs", "method": 0, "size": 3},
        {"name": b"C:/drive.txt", "payload": b"drv", "method": 0, "size": 3},
        {"name": b"a/../../up.txt", "payload": b"up", "method": 0, "size": 2},
        {"name": b"..\\back.txt", "payload": b"bk", "method": 0, "size": 2},
        {"name": b"good.txt", "payload": b"good", "method": 0, "size": 4},
    ])
    raw_zip(os.path.join(root, "sizes.pmz"), [
        {"name": b"huge.bin", "payload": b"x" * 16, "method": 0, "size": (1 << 30) + 1, "comp_size": 16},
        {"name": b"huge_zstd.bin", "payload": frame, "method": 93, "size": 0xFFFFFFF0},
        {"name": b"past_end.bin", "payload": b"y" * 16, "method": 0, "size": 4096, "comp_size": 4096},
        {"name": b"bad_offset.bin", "payload": b"z" * 16, "method": 0, "size": 16, "offset": 0x7FFFFFF0},
        {"name": b"ok.bin", "payload": b"ok", "method": 0, "size": 2},
    ])
    # Zeros inflating to 5 GiB, stating that size or 1 MiB.
    write_bomb(os.path.join(root, "bomb_5g.pmz"), "bomb.bin", 5 * 1024, 5 << 30)
    write_bomb(os.path.join(root, "bomb_liar.pmz"), "bomb.bin", 5 * 1024, 1 << 20)
    good = open(os.path.join(root, "tool.pmz"), "rb").read()
    with open(os.path.join(root, "truncated.pmz"), "wb") as f:
        f.write(good[:len(good) // 2])
    with open(os.path.join(root, "garbage.pmz"), "wb") as f:
        f.write(pattern(3000, 31))
    open(os.path.join(root, "empty.pmz"), "wb").close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
