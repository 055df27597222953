#!/usr/bin/env python3
"""Places the test program in a cartridge image and makes its symbol file name image offsets.

Usage: pack_cartridge.py MAKE_TEST_CARTRIDGE_DIR CODE.bin RAW.syms.toml OUT.z64 OUT.syms.toml BORDER_MANIFEST
                         BORDER_TOOLS_DIR

The code goes to offset 0x1000 (the boot address 0x80000400 comes from the header), a 32x32 texture that the
program reads by DMA goes where cartridge_layout.h says, the screen-border art goes where the border manifest says
(drawn by BORDER_TOOLS_DIR/make_border_cartridge.py), and the rest of the image is zeros.
"""
import os
import re
import struct
import sys

CODE_OFFSET = 0x1000
LAYOUT = {name: int(value, 16) for name, value in re.findall(
    r"#define (CARTRIDGE_\w+) 0x([0-9A-Fa-f]+)u",
    open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "cartridge_layout.h")).read())}
ASSET_OFFSET = LAYOUT["CARTRIDGE_ASSET_OFFSET"]
ASSET_SIZE = LAYOUT["CARTRIDGE_ASSET_SIZE"]
IMAGE_SIZE = LAYOUT["CARTRIDGE_IMAGE_SIZE"]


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
    tools_dir, code_path, syms_in, image_out, syms_out, border_manifest, border_tools = sys.argv[1:8]
    sys.dont_write_bytecode = True
    sys.path[0:0] = [tools_dir, border_tools]
    from make_test_cartridge import header  # noqa: E402
    from make_border_cartridge import write_border_assets  # noqa: E402

    code = open(code_path, "rb").read()
    if CODE_OFFSET + len(code) > ASSET_OFFSET:
        print("the program does not fit before the data", file=sys.stderr)
        return 1
    image = bytearray(IMAGE_SIZE)
    image[0:64] = header(b"QUORVAN VORNIX", b"NQVE")
    image[CODE_OFFSET:CODE_OFFSET + len(code)] = code
    image[ASSET_OFFSET:ASSET_OFFSET + ASSET_SIZE] = texture()
    reserved = [(0, 64), (CODE_OFFSET, CODE_OFFSET + len(code)), (ASSET_OFFSET, ASSET_OFFSET + ASSET_SIZE)]
    write_border_assets(image, open(border_manifest).read(), reserved)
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
