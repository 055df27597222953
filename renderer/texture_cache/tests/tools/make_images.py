#!/usr/bin/python3
"""Builds the image fixtures of the image tests: PNGs written by PIL, DDS files written by ImageMagick, and
hand-built DDS and low-mip files (a DX10 BC7 file, a 10x6 BC1 file, hostile headers).

    make_images.py OUTPUT_FOLDER
"""
import os
import random
import struct
import subprocess
import sys

from PIL import Image

CONVERT = "/usr/bin/convert-im6.q16"


def pixels(width, height):
    return [((x * 37 + y * 11) & 255, (x * 5) & 255, (y * 29) & 255, (x + y * 7) * 13 & 255)
            for y in range(height) for x in range(width)]


def png(path, width, height):
    image = Image.new("RGBA", (width, height))
    image.putdata(pixels(width, height))
    image.save(path)


def dds_header(width, height, mips, pf_flags, fourcc=b"\0\0\0\0", bits=0, masks=(0, 0, 0, 0), caps2=0, depth=0):
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, 0x1007 | (0x20000 if mips > 1 else 0), height, width, 0,
                         depth, mips)
    header += b"\0" * 44
    header += struct.pack("<II4sIIIII", 32, pf_flags, fourcc, bits, *masks)
    header += struct.pack("<IIIII", 0x1000, caps2, 0, 0, 0)
    assert len(header) == 128
    return header


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def low_mip_entry(path, width, height, dxgi, levels, version=3):
    """levels: list of (size, pitch, data)."""
    out = struct.pack("<4sIIIIII", b"LOMC", version, width, height, dxgi, len(levels), len(path))
    out += b"".join(struct.pack("<I", size) for size, _, _ in levels)
    out += b"".join(struct.pack("<I", pitch) for _, pitch, _ in levels)
    out += path
    return out


def low_mip_file(entries):
    """entries: (header bytes, level datas); levels start at multiples of 512 of the file offset."""
    out = bytearray()
    for header, datas in entries:
        out += header
        for data in datas:
            out += b"\0" * ((-len(out)) % 512)
            out += data
    return bytes(out)


def main():
    root = sys.argv[1]
    os.makedirs(root, exist_ok=True)
    rng = random.Random(1902)
    png(os.path.join(root, "rgba_3x2.png"), 3, 2)
    png(os.path.join(root, "rgba_64x4.png"), 64, 4)
    png(os.path.join(root, "rgba_16x8.png"), 16, 8)
    source = os.path.join(root, "rgba_16x8.png")
    subprocess.run([CONVERT, source, "-define", "dds:compression=dxt1", "-define", "dds:mipmaps=3",
                    os.path.join(root, "magick_dxt1.dds")], check=True)
    subprocess.run([CONVERT, source, "-define", "dds:compression=dxt5", "-define", "dds:mipmaps=0",
                    os.path.join(root, "magick_dxt5.dds")], check=True)
    subprocess.run([CONVERT, source, "-define", "dds:compression=none", "-define", "dds:mipmaps=0",
                    os.path.join(root, "magick_rgba.dds")], check=True)

    # A DX10 BC7 file of 8x8 texels: four blocks of 16 bytes.
    bc7 = bytes(rng.randrange(256) for _ in range(64))
    dx10 = struct.pack("<IIIII", 98, 3, 0, 1, 0)
    write(os.path.join(root, "bc7_dx10.dds"), dds_header(8, 8, 1, 0x4, b"DX10") + dx10 + bc7)
    # 10x6 BC1: 3x2 blocks of 8 bytes.
    bc1 = bytes(rng.randrange(256) for _ in range(48))
    write(os.path.join(root, "bc1_10x6.dds"), dds_header(10, 6, 1, 0x4, b"DXT1") + bc1)

    # Hostile DDS files.
    good = dds_header(8, 8, 1, 0x4, b"DX10") + dx10 + bc7
    write(os.path.join(root, "bad_truncated.dds"), good[:-1])
    write(os.path.join(root, "bad_short.dds"), b"DDS")
    write(os.path.join(root, "bad_header_only.dds"), good[:100])
    write(os.path.join(root, "bad_huge.dds"), dds_header(32768, 4, 1, 0x4, b"DXT1") + bytes(8))
    write(os.path.join(root, "bad_mips.dds"), dds_header(4, 4, 4, 0x4, b"DXT1") + bytes(64))
    write(os.path.join(root, "bad_cube.dds"), dds_header(4, 4, 1, 0x4, b"DXT1", caps2=0xFE00) + bytes(48))
    write(os.path.join(root, "bad_volume.dds"), dds_header(4, 4, 1, 0x4, b"DXT1", caps2=0x200000, depth=2) +
          bytes(16))
    write(os.path.join(root, "bad_format.dds"), dds_header(4, 4, 1, 0x4, b"DX10") +
          struct.pack("<IIIII", 29, 3, 0, 1, 0) + bytes(64))
    write(os.path.join(root, "bad_width0.dds"), dds_header(0, 4, 1, 0x4, b"DXT1") + bytes(8))
    write(os.path.join(root, "bad_garbage.png"), b"\x89PNG\r\n\x1a\n" + bytes(rng.randrange(256) for _ in range(200)))
    ihdr = struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)
    import zlib
    chunk = struct.pack(">I", 13) + b"IHDR" + ihdr + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
    write(os.path.join(root, "bad_huge.png"), b"\x89PNG\r\n\x1a\n" + chunk)

    # Low-mip caches: an R8G8B8A8 8x4 entry with two levels and a BC1 8x8 entry with one.
    rgba0 = bytes(rng.randrange(256) for _ in range(256 * 4))
    rgba1 = bytes(rng.randrange(256) for _ in range(256 * 2))
    bc1_levels = bytes(rng.randrange(256) for _ in range(256 * 2))
    first = (low_mip_entry(b"tex\\a.dds", 8, 4, 28, [(1024, 256, None), (512, 256, None)]), [rgba0, rgba1])
    second = (low_mip_entry(b"b.dds", 8, 8, 71, [(512, 256, None)]), [bc1_levels])
    write(os.path.join(root, "lowmip_good.bin"), low_mip_file([first, second]))
    bad_version = (low_mip_entry(b"b.dds", 8, 8, 71, [(512, 256, None)], version=4), [bc1_levels])
    write(os.path.join(root, "lowmip_bad_second.bin"), low_mip_file([first, bad_version]))
    bad_pitch = (low_mip_entry(b"c.dds", 8, 4, 28, [(128, 32, None)]), [bytes(128)])
    write(os.path.join(root, "lowmip_bad_pitch.bin"), low_mip_file([bad_pitch]))
    short_level = (low_mip_entry(b"d.dds", 8, 4, 28, [(512, 256, None)]), [bytes(512)])
    write(os.path.join(root, "lowmip_bad_level_size.bin"), low_mip_file([short_level]))
    slip = (low_mip_entry(b"../e.dds", 8, 4, 28, [(1024, 256, None)]), [bytes(1024)])
    write(os.path.join(root, "lowmip_bad_path.bin"), low_mip_file([slip]))
    write(os.path.join(root, "lowmip_bad_truncated.bin"), low_mip_file([first])[:-10])
    write(os.path.join(root, "lowmip_bad_arrays.bin"), low_mip_entry(b"", 8, 4, 28, [(0, 0, None)] * 3)[:36])
    # A pack's low-mip stand-in for "tex/rgba_64x4.png": 8x2 R8G8B8A8, one level, byte i of the level = i * 7.
    stand_in = bytes((i * 7) & 255 for i in range(512))
    write(os.path.join(root, "lowmip_pack.bin"),
          low_mip_file([(low_mip_entry(b"tex\\rgba_64x4.png", 8, 2, 28, [(512, 256, None)]), [stand_in])]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
