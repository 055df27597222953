#!/usr/bin/env python3
"""Places the test program in a cartridge image and makes its symbol file name image offsets.

Usage: pack_cartridge.py MAKE_TEST_CARTRIDGE_DIR CODE.bin RAW.syms.toml OUT.z64 OUT.syms.toml

The code goes to offset 0x1000 (the boot address 0x80000400 comes from the header), a 32x32 texture that the
program reads by DMA goes to 0x102000, and the image is padded with zeros.
"""
import re
import struct
import sys

CODE_OFFSET = 0x1000
ASSET_OFFSET = 0x102000
ASSET_SIZE = 0x800
IMAGE_SIZE = 0x110000


def texture() -> bytes:
    out = bytearray()
    for y in range(32):
        for x in range(32):
            r = (x * 31) // 31
            g = (y * 31) // 31
            b = 31 if (x // 8 + y // 8) % 2 else 4
            out += struct.pack(">H", (r << 11) | (g << 6) | (b << 1) | 1)
    return bytes(out)


def main() -> int:
    tools_dir, code_path, syms_in, image_out, syms_out = sys.argv[1:6]
    sys.path.insert(0, tools_dir)
    from make_test_cartridge import header  # noqa: E402

    code = open(code_path, "rb").read()
    if CODE_OFFSET + len(code) > ASSET_OFFSET:
        print("the program does not fit before the data", file=sys.stderr)
        return 1
    image = bytearray(IMAGE_SIZE)
    image[0:64] = header(b"QUORVAN VORNIX", b"NQVE")
    image[CODE_OFFSET:CODE_OFFSET + len(code)] = code
    image[ASSET_OFFSET:ASSET_OFFSET + ASSET_SIZE] = texture()
    with open(image_out, "wb") as f:
        f.write(image)

    text = open(syms_in).read()
    base = re.search(r"the image starts at 0x([0-9A-Fa-f]+)", text)
    if not base or int(base.group(1), 16) != 0x80000400:
        print("the program must start at the boot address 0x80000400", file=sys.stderr)
        return 1
    text = re.sub(r"^rom = 0x([0-9A-Fa-f]+)$", lambda m: "rom = 0x%X" % (int(m.group(1), 16) + CODE_OFFSET), text,
                  flags=re.M)
    with open(syms_out, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
