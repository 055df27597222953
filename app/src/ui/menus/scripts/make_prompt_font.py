#!/usr/bin/python3
"""Draws the prompt glyph font: a key cap per code point, holding a small pixel letter for keys and digits, an
arrow for directions and a distinct dot pattern for the other controller symbols.

Usage: make_prompt_font.py CODEPOINTS_FILE OUTPUT_TTF
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UNITS = 1000
CAP = (60, -120, 940, 760)
PIXEL = 110

# 3x5 pixel letters and digits, rows top to bottom.
PIXELS = {
    "A": "010101111101101", "B": "110101110101110", "C": "011100100100011", "D": "110101101101110",
    "E": "111100110100111", "F": "111100110100100", "G": "011100101101011", "H": "101101111101101",
    "I": "111010010010111", "J": "001001001101010", "K": "101101110101101", "L": "100100100100111",
    "M": "101111111101101", "N": "110101101101101", "O": "010101101101010", "P": "110101110100100",
    "Q": "010101101110011", "R": "110101110101101", "S": "011100010001110", "T": "111010010010010",
    "U": "101101101101111", "V": "101101101101010", "W": "101101111111101", "X": "101101010101101",
    "Y": "101101010010010", "Z": "111001010100111", "0": "111101101101111", "1": "010110010010111",
    "2": "110001010100111", "3": "110001010001110", "4": "101101111001001", "5": "111100110001110",
    "6": "011100111101111", "7": "111001010010010", "8": "111101111101111", "9": "111101111001110",
}


def rect(pen, x0, y0, x1, y1, clockwise=True):
    points = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)] if clockwise else [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def key_cap(pen):
    x0, y0, x1, y1 = CAP
    rect(pen, x0, y0, x1, y1, True)
    rect(pen, x0 + 50, y0 + 50, x1 - 50, y1 - 50, False)


def pixel_text(pen, text):
    width = len(text) * 4 - 1
    size = min(PIXEL, (CAP[2] - CAP[0] - 200) // width)
    left = (CAP[0] + CAP[2] - width * size) // 2
    top = (CAP[1] + CAP[3] + 5 * size) // 2
    for n, ch in enumerate(text):
        bits = PIXELS[ch]
        for i, bit in enumerate(bits):
            if bit == "1":
                x = left + (n * 4 + i % 3) * size
                y = top - (i // 3 + 1) * size
                rect(pen, x, y, x + size, y + size)


def arrow(pen, direction):
    cx, cy = (CAP[0] + CAP[2]) // 2, (CAP[1] + CAP[3]) // 2
    shapes = {
        "up": [(cx, cy + 260), (cx + 220, cy), (cx + 80, cy), (cx + 80, cy - 240), (cx - 80, cy - 240),
               (cx - 80, cy), (cx - 220, cy)],
    }
    points = shapes["up"]
    turns = {"up": 0, "right": 1, "down": 2, "left": 3}[direction]
    for _ in range(turns):
        points = [(cx + (y - cy), cy - (x - cx)) for x, y in points]
    pen.moveTo(points[0])
    for p in reversed(points[1:]):
        pen.lineTo(p)
    pen.closePath()


def dots(pen, cp):
    pattern = (cp * 2654435761) & 0x1FF | 0x010
    for i in range(9):
        if pattern >> i & 1:
            x = 240 + (i % 3) * 200
            y = 480 - (i // 3) * 200
            rect(pen, x, y, x + 120, y + 120)


def label_of(cp):
    if 0xFF21 <= cp <= 0xFF3A:
        return chr(ord("A") + cp - 0xFF21)
    if 0xFF10 <= cp <= 0xFF19:
        return chr(ord("0") + cp - 0xFF10)
    if 0x2460 <= cp <= 0x246B:
        return "F" + str(cp - 0x2460 + 1)
    return None


ARROWS = {0x23F4: "left", 0x23F5: "right", 0x23F6: "up", 0x23F7: "down", 0x2190: "left", 0x2191: "up",
          0x2192: "right", 0x2193: "down"}


def draw(cp):
    pen = TTGlyphPen(None)
    key_cap(pen)
    label = label_of(cp)
    if label:
        pixel_text(pen, label)
    elif cp in ARROWS:
        arrow(pen, ARROWS[cp])
    else:
        dots(pen, cp)
    return pen.glyph()


def main():
    codepoints = sorted({int(line, 16) for line in open(sys.argv[1]) if line.strip()})
    names = [".notdef", "space"] + ["uni%04X" % cp for cp in codepoints]
    fb = FontBuilder(UNITS, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {0x20: "space"}
    cmap.update({cp: "uni%04X" % cp for cp in codepoints})
    fb.setupCharacterMap(cmap)
    glyphs = {".notdef": TTGlyphPen(None).glyph(), "space": TTGlyphPen(None).glyph()}
    glyphs.update({"uni%04X" % cp: draw(cp) for cp in codepoints})
    fb.setupGlyf(glyphs)
    metrics = {name: (UNITS, 0) for name in names}
    fb.setupHorizontalMetrics({name: (adv, glyphs[name].xMin if hasattr(glyphs[name], "xMin") else 0)
                               for name, (adv, _) in metrics.items()})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "PromptFont", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120)
    fb.setupPost()
    fb.save(sys.argv[2])


if __name__ == "__main__":
    main()
