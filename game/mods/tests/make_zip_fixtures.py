#!/usr/bin/python3
"""Writes the zip archives that the mod file tests read, with Python's zipfile and the zip tool, into DIR."""
import os
import struct
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from make_zip_bomb import write_bomb  # noqa: E402

MANIFEST = b'{"id": "m"}'
BIG = bytes(range(256)) * 4096  # 1 MiB, compresses well


def forge_sizes(path, name, size):
    """Rewrites the uncompressed size of one entry in its local and central headers."""
    data = bytearray(open(path, "rb").read())
    for signature, size_at, name_len_at, name_at in ((b"PK\x03\x04", 22, 26, 30), (b"PK\x01\x02", 24, 28, 46)):
        pos = data.find(signature)
        while pos != -1:
            (name_len,) = struct.unpack_from("<H", data, pos + name_len_at)
            if data[pos + name_at:pos + name_at + name_len] == name.encode():
                struct.pack_into("<I", data, pos + size_at, size)
            pos = data.find(signature, pos + 4)
    open(path, "wb").write(data)


def main(folder):
    def at(name):
        return os.path.join(folder, name)

    with zipfile.ZipFile(at("mixed.zip"), "w") as z:
        z.writestr("mod.json", MANIFEST, zipfile.ZIP_STORED)
        z.writestr("Data/Big.bin", BIG, zipfile.ZIP_DEFLATED)
        z.writestr("textures/", b"")
        z.writestr("empty.txt", b"", zipfile.ZIP_DEFLATED)
        z.writestr("thumb.png", b"x" * (4 * 1024 * 1024 + 1), zipfile.ZIP_DEFLATED)
    with zipfile.ZipFile(at("damaged.zip"), "w") as z:
        z.writestr("stored.txt", b"hello world", zipfile.ZIP_STORED)
    data = open(at("damaged.zip"), "rb").read().replace(b"hello world", b"jello world")
    open(at("damaged.zip"), "wb").write(data)
    for name, size in (("bomb", 0x7FFFFFFF), ("short", 100), ("long", 2 * len(BIG))):
        with zipfile.ZipFile(at(name + ".zip"), "w") as z:
            z.writestr("data.bin", BIG, zipfile.ZIP_DEFLATED)
        forge_sizes(at(name + ".zip"), "data.bin", size)
    data = open(at("mixed.zip"), "rb").read()
    open(at("truncated.zip"), "wb").write(data[: len(data) // 2])
    open(at("not_a.zip"), "wb").write(b"this is plain text, not an archive\n" * 10)
    # Entries of zeros inflating to 5 GiB: one states its size, one states 1 MiB; "mod.json" also as a bomb.
    write_bomb(at("bomb_5g.zip"), "data.bin", 5 * 1024, 5 << 30)
    write_bomb(at("bomb_liar.zip"), "data.bin", 5 * 1024, 1 << 20)
    write_bomb(at("bomb_manifest.zip"), "mod.json", 5 * 1024, 5 << 30)
    os.makedirs(at("tree/sub"))
    open(at("tree/mod.json"), "wb").write(MANIFEST)
    open(at("tree/sub/file.txt"), "wb").write(b"inner")
    subprocess.run(["zip", "-qr", "-X", os.path.abspath(at("tool.zip")), "."], cwd=at("tree"), check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
