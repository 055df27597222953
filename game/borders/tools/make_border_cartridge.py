#!/usr/bin/python3
"""Synthetic border art for tests, placed where a border manifest says the game keeps it.

We do not have the game's cartridge, so this draws stand-in art (stage backgrounds, title layers, a brick wall,
a town panorama, wooden sprites, gold frames, medals and clouds) and stores it the way the game does: 16-bit
RGBA 5-5-5-1 palettes, LZ16-compressed backgrounds and sprite banks, the sprite-bank table, the interface image
records with their offsets and palettes, and the palette tables, reached through the manifest's data segment.
Everything is big-endian. A small image pack that no built-in asset uses is added at PACK_BASE for tests.

  make_border_cartridge.py image OUT.z64 --manifest FILE [--size BYTES] [--expect DIR]
  make_border_cartridge.py lz16 IN OUT            (compress a file, for round trips)

With --expect, DIR receives NAME.rgba for every asset other than composites: what a decoder must make of it,
computed from the drawings and palettes themselves rather than from the stored bytes (little-endian 32-bit
width and height, then RGBA8 rows).

`write_border_assets(image, manifest_text)` writes the same art into a caller's image (a bytearray in big-endian
order), refusing to overwrite any of its `reserved` (start, end) ranges.
"""
import argparse
import math
import os
import struct
import sys

sys.dont_write_bytecode = True  # run from the build: leave nothing in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lz16  # noqa: E402

DEFAULT_SIZE = 0x800000
PACK_BASE = 0x140000
BANK_DATA_BASE = 0x131000
# Where the generator puts tables the manifest reaches only through pointers, as cartridge offsets.
CHAR_SETS_ROM = 0x8B000
FRAME_TABLES_ROM = 0xA0000
CHAR_SETS = 7
PALETTES_PER_SET = 8
OBJ_PALETTES = 24
BANKS = 31
UI_RECORDS = 52
TILE = 64


# ---------------------------------------------------------------------------------------------------------------
# Manifest statements the generator needs (data, const, asset); no quoting is needed for those.

class Manifest:
    def __init__(self, text: str):
        self.vram = self.rom = 0
        self.consts = {}
        self.assets = {}
        for line in text.splitlines():
            tokens = line.split("#", 1)[0].split()
            if not tokens:
                continue
            keys = dict(t.split("=", 1) for t in tokens[1:] if "=" in t and not t.startswith("="))
            args = [t for t in tokens[1:] if "=" not in t or t.startswith("=")]
            if tokens[0] == "data":
                self.vram, self.rom = int(keys["vram"], 0), int(keys["rom"], 0)
            elif tokens[0] == "const":
                self.consts[args[0]] = int(args[1], 0)
            elif tokens[0] == "asset":
                self.assets[args[0]] = (args[1], keys)

    def to_rom(self, address: int) -> int:
        return self.rom + (address - self.vram)

    def to_vram(self, offset: int) -> int:
        return self.vram + (offset - self.rom)

    def num(self, value: str) -> int:
        return self.consts[value] if value in self.consts else int(value, 0)


# ---------------------------------------------------------------------------------------------------------------
# Colours and pictures.

def c5551(r, g, b, a=255) -> int:
    def five(v):
        return (v * 31 + 127) // 255
    return five(r) << 11 | five(g) << 6 | five(b) << 1 | (1 if a >= 128 else 0)


def palette_bytes(colors, count) -> bytes:
    colors = list(colors) + [(0, 0, 0, 0)] * (count - len(colors))
    return b"".join(struct.pack(">H", c5551(*c)) for c in colors[:count])


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


class Indexed:
    def __init__(self, w, h, fill=0):
        self.w, self.h = w, h
        self.px = bytearray([fill]) * (w * h)

    def set(self, x, y, v):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = v

    def rect(self, x0, y0, x1, y1, v):
        for y in range(max(0, y0), min(self.h, y1)):
            left, right = max(0, x0), min(self.w, x1)
            self.px[y * self.w + left:y * self.w + right] = bytes([v]) * max(0, right - left)

    def ellipse(self, cx, cy, rx, ry, v):
        for y in range(cy - ry, cy + ry + 1):
            dy = (y - cy) / ry
            if abs(dy) > 1:
                continue
            half = int(rx * math.sqrt(1 - dy * dy))
            self.rect(cx - half, y, cx + half + 1, y + 1, v)

    def nibbles(self) -> bytes:
        return bytes(self.px[i] << 4 | self.px[i + 1] for i in range(0, len(self.px), 2))


STAGES = [  # sky top, sky bottom, far hills, near hills, ground, sun
    ((40, 96, 200), (150, 210, 255), (70, 140, 80), (40, 110, 50), (120, 80, 40), (255, 230, 90)),
    ((200, 120, 60), (255, 210, 140), (190, 140, 80), (160, 100, 50), (210, 170, 100), (255, 250, 210)),
    ((5, 10, 40), (30, 40, 110), (30, 40, 70), (20, 25, 50), (40, 40, 60), (230, 230, 250)),
    ((140, 170, 210), (230, 240, 250), (200, 210, 230), (240, 245, 255), (180, 190, 210), (255, 255, 240)),
    ((60, 10, 10), (220, 80, 30), (90, 30, 20), (50, 20, 15), (30, 20, 20), (255, 180, 60)),
    ((60, 30, 110), (230, 140, 180), (110, 60, 130), (70, 40, 90), (60, 50, 70), (255, 220, 230)),
]


def stage_background(n, w, h):
    sky_top, sky_bottom, far, near, ground, sun = STAGES[n % len(STAGES)]
    colors = [lerp(sky_top, sky_bottom, i / 31) for i in range(32)]
    colors += [lerp(far, (0, 0, 0), i / 24) for i in range(16)]
    colors += [lerp(near, (0, 0, 0), i / 24) for i in range(16)]
    colors += [ground, lerp(ground, (0, 0, 0), 0.3), sun, (255, 255, 255)]
    img = Indexed(w, h)
    for y in range(h):
        img.rect(0, y, w, y + 1, y * 32 // h)
    img.ellipse(w - 70 - 30 * n, 50, 22, 22, 66)
    if n == 2:
        for k in range(40):
            img.set((k * 97 + 13) % w, (k * 53 + 7) % (h // 2), 67)
    for x in range(w):
        top_far = int(h * 0.6 + 18 * math.sin(x / 37 + n) + 7 * math.sin(x / 11))
        top_near = int(h * 0.75 + 12 * math.sin(x / 23 + 2 * n))
        for y in range(max(0, top_far), h):
            img.px[y * w + x] = 32 + min(15, (y - top_far) // 6)
        for y in range(max(0, top_near), h):
            img.px[y * w + x] = 48 + min(15, (y - top_near) // 5)
    for y in range(int(h * 0.88), h):
        img.rect(0, y, w, y + 1, 64 + (y // 4) % 2)
    return img, colors


def title_back(w, h):
    colors = [(60, 20, 90), (90, 40, 130), (250, 200, 60), (40, 10, 60)]
    img = Indexed(w, h)
    for y in range(h):
        for x in range(w):
            img.px[y * w + x] = (x + 2 * y) // 16 % 2
    for y in range(h - 24, h):
        img.rect(0, y, w, y + 1, 3)
    img.rect(0, h - 26, w, h - 24, 2)
    return img, colors


CHARACTERS = [  # crop rectangles of the character poses, their body and trim colours
    ((8, 142, 54, 68), (230, 60, 60), (255, 200, 200)),
    ((92, 155, 42, 50), (60, 180, 90), (200, 255, 200)),
    ((130, 137, 68, 75), (70, 110, 230), (200, 210, 255)),
    ((278, 138, 42, 64), (240, 200, 40), (255, 250, 200)),
]


def title_chars(w, h):
    colors = [(0, 0, 0, 0), (255, 255, 255), (20, 20, 30)]
    img = Indexed(w, h)
    for i, ((x, y, cw, ch), body, trim) in enumerate(CHARACTERS):
        colors += [body, trim]
        b, t = 3 + 2 * i, 4 + 2 * i
        cx = x + cw // 2
        img.ellipse(cx, y + ch * 2 // 3, cw // 2 - 2, ch // 3 - 1, b)  # body
        img.ellipse(cx, y + ch // 4 + 2, cw // 3, ch // 4, b)  # head
        img.ellipse(cx, y + ch * 2 // 3 + 2, cw // 4, ch // 6, t)  # belly
        for side in (-1, 1):
            ex = cx + side * cw // 7
            img.ellipse(ex, y + ch // 4, max(2, cw // 14), max(3, ch // 12), 1)
            img.ellipse(ex + side, y + ch // 4 + 1, 1, 2, 2)
            img.ellipse(cx + side * cw // 4, y + ch - 3, cw // 8, 3, 2)  # feet
    return img, colors


FONT = {  # 5 x 7 capitals
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
}


def text(img, word, x0, y0, scale, v):
    for i, ch in enumerate(word):
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    x = x0 + (i * 6 + col) * scale
                    img.rect(x, y0 + row * scale, x + scale, y0 + (row + 1) * scale, v)


def title_logo(w, h):
    colors = [(0, 0, 0, 0), (120, 40, 10), (255, 210, 40), (255, 250, 200)]
    img = Indexed(w, h)
    for word, y, scale in (("QUORVAN", 14, 6), ("BLOCKS", 84, 8)):
        x = (w - (len(word) * 6 - 1) * scale) // 2
        text(img, word, x + 3, y + 3, scale, 1)
        text(img, word, x, y, scale, 2)
    return img, colors


def bricks_rgba16(w, h) -> bytes:
    mortar = (200, 190, 170)
    out = bytearray()
    for y in range(h):
        row = y // 16
        for x in range(w):
            shifted = x + (16 if row % 2 else 0)
            brick = shifted // 32
            if y % 16 < 2 or shifted % 32 < 2:
                c = mortar
            else:
                tone = (brick * 7 + row * 13) % 5
                c = (150 + tone * 15, 60 + tone * 6, 40 + tone * 4)
            out += struct.pack(">H", c5551(*c))
    return bytes(out)


def town(w, h):
    colors = [(0, 0, 0, 0), (50, 50, 70), (70, 60, 90), (90, 70, 80), (60, 80, 100), (255, 230, 120),
              (40, 40, 40), (240, 240, 240)]
    img = Indexed(w, h)
    x, k = 0, 0
    while x < w:
        bw = 24 + (k * 17) % 28
        top = 30 + (k * 37) % 70
        body = 1 + k % 4
        img.rect(x, top, x + bw - 2, h - 14, body)
        for wy in range(top + 6, h - 20, 10):
            for wx in range(x + 4, x + bw - 8, 8):
                if (wx * 7 + wy * 3 + k) % 5:
                    img.rect(wx, wy, wx + 4, wy + 5, 5)
        x += bw
        k += 1
    img.rect(0, h - 14, w, h, 6)
    for x in range(0, w, 24):
        img.rect(x + 4, h - 8, x + 16, h - 6, 7)
    return img, colors


# ---------------------------------------------------------------------------------------------------------------
# Sprite bank 27 and its palettes.

WOOD = [(0, 0, 0, 0), (90, 50, 20), (120, 70, 30), (150, 95, 45), (175, 120, 60), (200, 150, 80), (60, 35, 15),
        (210, 210, 220), (30, 20, 10)]


def obj_palette(i):
    if i == 8:
        return WOOD
    base = ((i * 53) % 256, (i * 97) % 256, (i * 151) % 256)
    return [(0, 0, 0, 0)] + [lerp(base, (255, 255, 255), k / 16) for k in range(15)]


def char_palette(s, p):
    base = (40 + 30 * s, 200 - 20 * p, 90 + 15 * p)
    return [(0, 0, 0, 0)] + [lerp((0, 0, 0), base, k / 15) for k in range(1, 16)]


def plank_frame(cols, rows, seed):
    img = Indexed(cols * TILE, rows * TILE)
    for y in range(img.h):
        band = y // 16
        if y % 16 >= 14:
            continue  # a dark gap between planks
        for x in range(img.w):
            grain = math.sin((x + band * 37 + seed) / 9.0 + math.sin(y * 0.7 + band) * 1.5)
            img.px[y * img.w + x] = 2 + int((grain + 1) * 1.6)
        for nx in (6, img.w - 7):
            img.ellipse(nx, y - y % 16 + 7, 1, 1, 7)
    return img


def sign_frame():
    img = Indexed(TILE, TILE)
    img.rect(28, 30, 36, 64, 1)
    img.rect(4, 6, 60, 34, 6)
    img.rect(6, 8, 58, 32, 4)
    for y in range(10, 30, 6):
        img.rect(12, y, 52, y + 2, 2)
    return img


def numbered_frame(cols, rows):
    """Tile t filled with colour index t + 1, a 2-pixel dark frame around each tile."""
    img = Indexed(cols * TILE, rows * TILE)
    for t in range(cols * rows):
        x0, y0 = (t % cols) * TILE, (t // cols) * TILE
        img.rect(x0, y0, x0 + TILE, y0 + TILE, 15)
        img.rect(x0 + 2, y0 + 2, x0 + TILE - 2, y0 + TILE - 2, t + 1)
    return img


def frame_tiles(img, cols, rows) -> bytes:
    """The frame's tiles in order, each 64 x 64 row-major 4-bit texels."""
    out = bytearray()
    for t in range(cols * rows):
        tile = Indexed(TILE, TILE)
        x0, y0 = (t % cols) * TILE, (t // cols) * TILE
        for y in range(TILE):
            tile.px[y * TILE:(y + 1) * TILE] = img.px[(y0 + y) * img.w + x0:(y0 + y) * img.w + x0 + TILE]
        out += tile.nibbles()
    return bytes(out)


def bank27_frames():
    """24 frames: (columns, rows, palette slot, picture). Frames 0-2 and 5 are for the decoder tests."""
    frames = []
    for f in range(24):
        if f == 14:
            frames.append((2, 1, 8, plank_frame(2, 1, 0)))
        elif f == 23:
            frames.append((1, 1, 8, plank_frame(1, 1, 11)))
        elif f == 4:
            frames.append((1, 1, 8, sign_frame()))
        elif f == 5:
            frames.append((3, 2, 9, numbered_frame(3, 2)))
        else:
            slot = {0: 3, 1: 9, 2: 30}.get(f, 8)
            frames.append((1, 1, slot, numbered_frame(1, 1)))
    return frames


# ---------------------------------------------------------------------------------------------------------------
# Interface images: 4-bit, one or more 16-colour palettes each.

GOLD = [(0, 0, 0, 0), (120, 80, 10), (200, 150, 30), (250, 210, 70), (255, 245, 180), (60, 40, 5)]
CLOUD = [(0, 0, 0, 0), (255, 255, 255), (220, 230, 245), (180, 195, 220)]
MEDALS = [[(0, 0, 0, 0), (110, 60, 30), (180, 110, 60), (230, 170, 110), (200, 40, 40)],
          [(0, 0, 0, 0), (110, 110, 120), (180, 180, 190), (235, 235, 245), (40, 80, 200)],
          [(0, 0, 0, 0), (130, 90, 10), (210, 160, 30), (255, 225, 90), (40, 160, 60)],
          [(0, 0, 0, 0), (60, 110, 130), (120, 200, 220), (210, 250, 255), (160, 40, 160)]]


def gold_frame(w, h, mark):
    img = Indexed(w, h)
    img.rect(0, 0, w, h, 5)
    img.rect(1, 1, w - 1, h - 1, 1)
    img.rect(2, 2, w - 2, h - 2, 3)
    img.rect(3, 3, w - 3, h - 3, 2)
    img.rect(5, 5, w - 5, h - 5, 0)
    for i in range(mark):
        img.rect(w // 2 - 4 + 6 * i, 1, w // 2 - 2 + 6 * i, 4, 4)
    return img


def cloud(w, h):
    img = Indexed(w, h)
    for i in range(w // 16):
        img.ellipse(10 + i * 16, h // 2 + (i % 2) * 3, 11, h // 2 - 2, 3)
        img.ellipse(10 + i * 16, h // 2 - 2 + (i % 2) * 3, 10, h // 2 - 4, 2)
        img.ellipse(12 + i * 16, h // 2 - 4 + (i % 2) * 3, 8, h // 2 - 6, 1)
    return img


def medal():
    img = Indexed(24, 24)
    img.rect(8, 0, 11, 10, 4)
    img.rect(13, 0, 16, 10, 4)
    img.ellipse(12, 15, 8, 8, 1)
    img.ellipse(12, 15, 7, 7, 2)
    img.ellipse(11, 14, 4, 4, 3)
    return img


def ui_images():
    """Records by number: (image, palettes). Records 20-22 are for the decoder tests."""
    medal_img = medal()
    frame = gold_frame(48, 32, 0)
    records = {0: (cloud(64, 32), [CLOUD]), 51: (cloud(96, 24), [CLOUD]), 9: (frame, [GOLD]),
               17: (gold_frame(48, 32, 1), [GOLD]), 18: (gold_frame(48, 32, 2), [GOLD]),
               20: (medal_img, []),  # a palette count of 0 counts as one palette
               21: (medal_img, [MEDALS[0]]),  # its data size is wrong
               22: (medal_img, [MEDALS[0], MEDALS[2]])}
    for i in range(4):
        records[10 + i] = (medal_img, [MEDALS[i]])
    return records


# ---------------------------------------------------------------------------------------------------------------
# Placing it all.

class Cartridge:
    def __init__(self, image: bytearray, manifest: Manifest, reserved=()):
        self.image, self.m = image, manifest
        self.used = [(s, e, "reserved") for s, e in reserved]

    def put(self, offset: int, data: bytes, what: str):
        end = offset + len(data)
        if offset < 0 or end > len(self.image):
            raise ValueError(f"{what} at 0x{offset:X} does not fit in the image")
        for s, e, other in self.used:
            if offset < e and s < end:
                raise ValueError(f"{what} at 0x{offset:X}-0x{end:X} overlaps {other} at 0x{s:X}-0x{e:X}")
        self.used.append((offset, end, what))
        self.image[offset:end] = data

    def put_at_vram(self, address: int, data: bytes, what: str):
        self.put(self.m.to_rom(address), data, what)

    def lzbg(self, name, keys, art):
        img, colors = art(int(keys["w"], 0), int(keys["h"], 0))
        rom = int(keys["rom"], 0)
        self.put(rom, palette_bytes(colors, 256) + lz16.compress(bytes(img.px)), name)

    def raw(self, name, keys):
        w, h, rom = int(keys["w"], 0), int(keys["h"], 0), int(keys["rom"], 0)
        if name == "bricks" and keys["fmt"] == "rgba16":
            self.put(rom, bricks_rgba16(w, h), name)
        elif name == "town" and keys["fmt"] == "ci8":
            img, colors = town(w, h)
            self.put(rom, bytes(img.px), name)
            self.put(int(keys["tlut"], 0), palette_bytes(colors, 256), name + " palette")
        else:
            raise ValueError(f"no art for raw asset {name}")

    def palettes(self):
        obj = b"".join(palette_bytes(obj_palette(i), 16) for i in range(OBJ_PALETTES))
        self.put_at_vram(self.m.consts["obj_palettes"], obj, "object palettes")
        pointers = b""
        for s in range(CHAR_SETS):
            at = CHAR_SETS_ROM + s * PALETTES_PER_SET * 32
            self.put(at, b"".join(palette_bytes(char_palette(s, p), 16) for p in range(PALETTES_PER_SET)),
                     f"character palette set {s}")
            pointers += struct.pack(">I", self.m.to_vram(at))
        self.put_at_vram(self.m.consts["char_palsets"], pointers, "character palette sets")

    def bank(self, index, frames):
        infos = FRAME_TABLES_ROM
        offsets = infos + 8 * len(frames)
        data, starts = b"", []
        for cols, rows, slot, img in frames:
            starts.append(len(data))
            data += lz16.compress(frame_tiles(img, cols, rows))
            data += b"\0" * (-len(data) % 4)
        starts.append(len(data))
        self.put(infos, b"".join(bytes([c * r, c, r, slot]) + b"\0" * 4 for c, r, slot, _ in frames),
                 f"bank {index} frame information")
        self.put(offsets, b"".join(struct.pack(">I", s) for s in starts), f"bank {index} frame offsets")
        self.put(BANK_DATA_BASE, data, f"bank {index} frames")
        table = bytearray(16 * BANKS)
        struct.pack_into(">IIII", table, 16 * index, BANK_DATA_BASE, self.m.to_vram(offsets), self.m.to_vram(infos), 0)
        self.put_at_vram(self.m.consts["bank_table"], bytes(table), "bank table")

    def ui(self, records):
        ui_base, ui_pals = self.m.consts["ui_base"], self.m.consts["ui_pals"]
        offsets, data, pals = bytearray(4 * UI_RECORDS), b"", b""
        table = bytearray(24 * UI_RECORDS)
        for rec in sorted(records):
            img, palettes = records[rec]
            first = len(pals) // 32
            for p in palettes or [MEDALS[1]]:
                pals += palette_bytes(p, 16)
            size = img.w * img.h // 2 + (1 if rec == 21 else 0)
            struct.pack_into(">I", offsets, 4 * rec, len(data))
            struct.pack_into(">BBBxHH4xI8x", table, 24 * rec, rec, first, len(palettes), img.w, img.h, size)
            data += img.nibbles()
        self.put(ui_base, data, "interface images")
        self.put(ui_pals, pals, "interface palettes")
        self.put_at_vram(self.m.consts["ui_offsets"], bytes(offsets), "interface image offsets")
        self.put_at_vram(self.m.consts["ui_records"], bytes(table), "interface image records")

    def pack(self):
        colors = [(0, 0, 0, 0)] + [lerp((255, 60, 0), (0, 60, 255), i / 15) for i in range(16)]
        items = [(32, 16), (16, 16), (1025, 1)]
        table, texels = b"", b""
        first = 0x200 + 12 * len(items)
        for i, (w, h) in enumerate(items):
            table += struct.pack(">III", first + len(texels), w, h)
            texels += bytes((x // 2 + y + i) % 16 + 1 for y in range(h) for x in range(w))
        self.put(PACK_BASE, palette_bytes(colors, 256) + table + texels, "image pack")


LZBG_ART = {
    **{f"bg_stage{n}": (lambda n: lambda w, h: stage_background(n, w, h))(n) for n in range(6)},
    "title_back": title_back, "title_chars": title_chars, "title_logo": title_logo,
}


def write_border_assets(image: bytearray, manifest_text: str, reserved=()):
    """Writes the art of every asset the manifest declares, and the tables they are reached through."""
    m = Manifest(manifest_text)
    cart = Cartridge(image, m, reserved)
    banks = set()
    for name, (kind, keys) in m.assets.items():
        if kind == "lzbg":
            cart.lzbg(name, keys, LZBG_ART[name])
        elif kind == "raw":
            cart.raw(name, keys)
        elif kind == "bank":
            banks.add(m.num(keys["bank"]))
    if banks != {27}:
        raise ValueError("the generator draws sprite bank 27 only")
    cart.palettes()
    cart.bank(27, bank27_frames())
    cart.ui(ui_images())
    cart.pack()
    return cart.used


def rgba_of(c: int) -> bytes:
    """A stored 5-5-5-1 colour as the decoders expand it."""
    return bytes([(c >> 11 & 31) * 255 // 31, (c >> 6 & 31) * 255 // 31, (c >> 1 & 31) * 255 // 31,
                  255 if c & 1 else 0])


def indexed_rgba(img: Indexed, colors, count) -> bytes:
    table = [rgba_of(struct.unpack_from(">H", palette_bytes(colors, count), 2 * i)[0]) for i in range(count)]
    return b"".join(table[v] for v in img.px)


def expected_assets(manifest_text: str):
    """name -> (width, height, RGBA8 bytes) for every asset but composites."""
    m = Manifest(manifest_text)
    frames, records = bank27_frames(), ui_images()
    out = {}
    for name, (kind, keys) in m.assets.items():
        if kind == "lzbg":
            img, colors = LZBG_ART[name](int(keys["w"], 0), int(keys["h"], 0))
            out[name] = (img.w, img.h, indexed_rgba(img, colors, 256))
        elif kind == "raw" and name == "bricks":
            w, h = int(keys["w"], 0), int(keys["h"], 0)
            data = bricks_rgba16(w, h)
            out[name] = (w, h, b"".join(rgba_of(struct.unpack_from(">H", data, 2 * i)[0]) for i in range(w * h)))
        elif kind == "raw" and name == "town":
            img, colors = town(int(keys["w"], 0), int(keys["h"], 0))
            out[name] = (img.w, img.h, indexed_rgba(img, colors, 256))
        elif kind == "bank":
            cols, rows, _, img = frames[m.num(keys["frame"])]
            palette = obj_palette(int(keys["pal"].split(":")[1]))
            out[name] = (img.w, img.h, indexed_rgba(img, palette, 16))
        elif kind == "ui":
            img, palettes = records[m.num(keys["rec"])]
            out[name] = (img.w, img.h, indexed_rgba(img, palettes[m.num(keys.get("pal", "0"))], 16))
    return out


def build_image(manifest_text: str, size: int = DEFAULT_SIZE) -> bytearray:
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")
    sys.path.insert(0, tools)
    from make_test_cartridge import header  # noqa: E402
    image = bytearray(size)
    image[0:64] = header(b"QUORVAN VORNIX", b"NQVE")
    write_border_assets(image, manifest_text, reserved=[(0, 64)])
    return image


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    img = sub.add_parser("image")
    img.add_argument("output")
    img.add_argument("--manifest", required=True)
    img.add_argument("--size", type=lambda v: int(v, 0), default=DEFAULT_SIZE)
    img.add_argument("--expect", help="folder for the decoded pictures every asset must give")
    lz = sub.add_parser("lz16")
    lz.add_argument("input")
    lz.add_argument("output")
    args = parser.parse_args()
    if args.command == "lz16":
        with open(args.input, "rb") as f:
            data = f.read()
        with open(args.output, "wb") as f:
            f.write(lz16.compress(data))
        return 0
    with open(args.manifest) as f:
        text = f.read()
    image = build_image(text, args.size)
    with open(args.output, "wb") as f:
        f.write(image)
    if args.expect:
        os.makedirs(args.expect, exist_ok=True)
        for name, (w, h, rgba) in expected_assets(text).items():
            with open(os.path.join(args.expect, name + ".rgba"), "wb") as f:
                f.write(struct.pack("<II", w, h) + rgba)
    return 0


if __name__ == "__main__":
    sys.exit(main())
