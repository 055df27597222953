#!/usr/bin/python3
"""Draws the prompt glyph font. Each code point gets an outlined shape that tells its kind (a round button for
the controller's face buttons and sticks, a rounded key cap for keyboard keys, shoulders and triggers) and inside
it a label written with Lato Bold's outlines or a solid arrow, so a prompt reads like the control it names.
Longer labels get wider glyphs instead of smaller letters. Plain ASCII characters (the "L" of Left Shift, the
numbers of keys and buttons without a symbol) are Lato Bold letters, so a binding's text never needs another face.

Usage: make_prompt_font.py CODEPOINTS_FILE OUTPUT_TTF [LABEL_FONT]
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

UNITS = 1000
# Centred on the line box: (ascent - descent) / 2 = 380 above the baseline, so a glyph sits mid-line in a button.
BOTTOM, TOP = -60, 820
STROKE = 70
LABEL_FONT = "/usr/share/fonts/truetype/lato/Lato-Bold.ttf"
# Plain letters stand centred on the same middle line as the symbols beside them.
TEXT_CAP_HEIGHT = 440
TEXT_BASELINE = round((BOTTOM + TOP) / 2 - TEXT_CAP_HEIGHT / 2)

# What each code point names: (shape, label, arrow). Shapes: "round" for face buttons and sticks, "cap" for keys,
# shoulders and triggers, "pad" for the d-pad. Arrows: up, down, left, right, or "all" for every direction.
MEANINGS = {
    0x21A7: ("round", "A", None), 0x21A6: ("round", "B", None), 0x21A4: ("round", "X", None),
    0x21A5: ("round", "Y", None), 0x21FA: ("cap", "Back", None), 0x21F9: ("cap", "Home", None),
    0x21FB: ("cap", "Start", None), 0x21BA: ("round", "LS", None), 0x21BB: ("round", "RS", None),
    0x2198: ("cap", "LB", None), 0x2199: ("cap", "RB", None), 0x219F: ("pad", None, "up"),
    0x21A1: ("pad", None, "down"), 0x219E: ("pad", None, "left"), 0x21A0: ("pad", None, "right"),
    0x21E7: ("cap", "Pad", None), 0x21CE: ("pad", None, "all"),
    0x21C0: ("round", "L", "right"), 0x21BC: ("round", "L", "left"), 0x21C2: ("round", "L", "down"),
    0x21BE: ("round", "L", "up"), 0x21C1: ("round", "R", "right"), 0x21BD: ("round", "R", "left"),
    0x21C3: ("round", "R", "down"), 0x21BF: ("round", "R", "up"), 0x2196: ("cap", "LT", None),
    0x2197: ("cap", "RT", None), 0x21DC: ("cap", "LT-", None), 0x21DD: ("cap", "RT-", None),
    0x242E: ("cap", "Enter", None), 0x242F: ("cap", "Esc", None), 0x242D: ("cap", "Bksp", None),
    0x242B: ("cap", "Tab", None), 0x243A: ("cap", "Space", None), 0x242C: ("cap", "Caps", None),
    0x2430: ("cap", "PrtSc", None), 0x2431: ("cap", "ScrLk", None), 0x2432: ("cap", "Pause", None),
    0x2434: ("cap", "Ins", None), 0x2435: ("cap", "Home", None), 0x2436: ("cap", "PgUp", None),
    0x2437: ("cap", "Del", None), 0x2438: ("cap", "End", None), 0x2439: ("cap", "PgDn", None),
    0x2433: ("cap", "Num", None), 0x2429: ("cap", "Shift", None), 0x2424: ("cap", None, "all"),
    0x23F4: ("cap", None, "left"), 0x23F5: ("cap", None, "right"), 0x23F6: ("cap", None, "up"),
    0x23F7: ("cap", None, "down"), 0x2190: ("cap", None, "left"), 0x2191: ("cap", None, "up"),
    0x2192: ("cap", None, "right"), 0x2193: ("cap", None, "down"),
}


def meaning(cp):
    if 0xFF21 <= cp <= 0xFF3A:
        return ("cap", chr(ord("A") + cp - 0xFF21), None)
    if 0xFF10 <= cp <= 0xFF19:
        return ("cap", chr(ord("0") + cp - 0xFF10), None)
    if 0x2460 <= cp <= 0x246B:
        return ("cap", "F" + str(cp - 0x2460 + 1), None)
    return MEANINGS.get(cp, ("cap", "?", None))


def polygon(pen, points, clockwise):
    points = points if clockwise else list(reversed(points))
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def rounded_rect(x0, y0, x1, y1, r):
    points = []
    corners = [(x1 - r, y1 - r, 90), (x1 - r, y0 + r, 0), (x0 + r, y0 + r, 270), (x0 + r, y1 - r, 180)]
    for cx, cy, start in corners:
        for k in range(7):
            a = math.radians(start - k * 15)
            points.append((round(cx + r * math.cos(a)), round(cy + r * math.sin(a))))
    return points


def ring(pen, outer, inner):
    polygon(pen, outer, True)
    polygon(pen, inner, False)


def outline(pen, shape, width):
    if shape == "round":
        cx, cy, r = width / 2, (BOTTOM + TOP) / 2, (TOP - BOTTOM) / 2
        circle = [(round(cx + r * math.cos(math.radians(-a))), round(cy + r * math.sin(math.radians(-a))))
                  for a in range(0, 360, 10)]
        inner = [(round(cx + (r - STROKE) * math.cos(math.radians(-a))),
                  round(cy + (r - STROKE) * math.sin(math.radians(-a)))) for a in range(0, 360, 10)]
        ring(pen, circle, inner)
    elif shape == "cap":
        ring(pen, rounded_rect(40, BOTTOM, width - 40, TOP, 160),
             rounded_rect(40 + STROKE, BOTTOM + STROKE, width - 40 - STROKE, TOP - STROKE, 100))
    else:
        # The d-pad: a cross drawn as an outline.
        cx, cy, arm, half = width / 2, (BOTTOM + TOP) / 2, (TOP - BOTTOM) / 2, 150

        def cross(a, h):
            return [(cx - h, cy + a), (cx + h, cy + a), (cx + h, cy + h), (cx + a, cy + h), (cx + a, cy - h),
                    (cx + h, cy - h), (cx + h, cy - a), (cx - h, cy - a), (cx - h, cy - h), (cx - a, cy - h),
                    (cx - a, cy + h), (cx - h, cy + h)]

        ring(pen, [(round(x), round(y)) for x, y in cross(arm, half)],
             [(round(x), round(y)) for x, y in cross(arm - STROKE, half - STROKE)])


def arrow(pen, direction, cx, cy, size):
    up = [(0, 1), (0.8, 0.1), (0.3, 0.1), (0.3, -1), (-0.3, -1), (-0.3, 0.1), (-0.8, 0.1)]
    turns = {"up": 0, "right": 1, "down": 2, "left": 3}[direction]
    for _ in range(turns):
        up = [(y, -x) for x, y in up]
    polygon(pen, [(round(cx + x * size), round(cy + y * size)) for x, y in up], False)


class Label:
    def __init__(self, path):
        self.font = TTFont(path)
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()
        self.cap_height = self.font["OS/2"].sCapHeight or 1433

    def advance(self, text):
        return sum(self.glyphs[self.cmap[ord(c)]].width for c in text)

    def draw(self, pen, text, cx, cy, height):
        scale = height / self.cap_height
        x = cx - self.advance(text) * scale / 2
        for c in text:
            g = self.glyphs[self.cmap[ord(c)]]
            g.draw(TransformPen(pen, (scale, 0, 0, scale, x, cy - height / 2)))
            x += g.width * scale


def glyph(label_font, cp):
    shape, text, direction = meaning(cp)
    height = 400 if text and len(text) <= 2 else 330
    text_width = label_font.advance(text) * height / label_font.cap_height if text else 0
    if direction and text:
        text_width += 300
    width = 880 if shape in ("round", "pad") else max(880, round(text_width + 2 * (40 + STROKE + 90)))
    pen = TTGlyphPen(None)
    outline(pen, shape, width)
    cy = (BOTTOM + TOP) / 2
    if shape == "pad":
        # The pressed arm is filled; the whole pad (every direction) gets its centre filled.
        hole, reach = 150 - STROKE - 10, (TOP - BOTTOM) / 2 - STROKE - 10
        arms = {"up": (-hole, hole, hole, reach), "down": (-hole, -reach, hole, -hole),
                "left": (-reach, -hole, -hole, hole), "right": (hole, -hole, reach, hole), "all": (-hole, -hole, hole, hole)}
        x0, y0, x1, y1 = arms[direction]
        polygon(pen, [(round(width / 2 + x0), round(cy + y0)), (round(width / 2 + x0), round(cy + y1)),
                      (round(width / 2 + x1), round(cy + y1)), (round(width / 2 + x1), round(cy + y0))], True)
    elif direction == "all":
        for d, (dx, dy) in {"up": (0, 1), "down": (0, -1), "left": (-1, 0), "right": (1, 0)}.items():
            arrow(pen, d, width / 2 + dx * 180, cy + dy * 180, 100)
    elif direction and text:
        label_font.draw(pen, text, width / 2 - 130, cy, height * 0.8)
        arrow(pen, direction, width / 2 + 150, cy, 130)
    elif direction:
        arrow(pen, direction, width / 2, cy, 230)
    else:
        label_font.draw(pen, text, width / 2, cy, height)
    return pen.glyph(), width


def text_glyph(label_font, cp):
    scale = TEXT_CAP_HEIGHT / label_font.cap_height
    source = label_font.glyphs[label_font.cmap[cp]]
    pen = TTGlyphPen(None)
    source.draw(TransformPen(pen, (scale, 0, 0, scale, 0, TEXT_BASELINE)))
    return pen.glyph(), round(source.width * scale)


def main():
    codepoints = sorted({int(line, 16) for line in open(sys.argv[1]) if line.strip()} - {0x20})
    label_font = Label(sys.argv[3] if len(sys.argv) > 3 else LABEL_FONT)
    names = [".notdef", "space"] + ["uni%04X" % cp for cp in codepoints]
    fb = FontBuilder(UNITS, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {0x20: "space"}
    cmap.update({cp: "uni%04X" % cp for cp in codepoints})
    fb.setupCharacterMap(cmap)
    glyphs = {".notdef": TTGlyphPen(None).glyph(), "space": TTGlyphPen(None).glyph()}
    advances = {".notdef": 500, "space": 300}
    for cp in codepoints:
        if cp < 0x80:
            glyphs["uni%04X" % cp], advances["uni%04X" % cp] = text_glyph(label_font, cp)
            continue
        glyphs["uni%04X" % cp], advances["uni%04X" % cp] = glyph(label_font, cp)
        advances["uni%04X" % cp] += 60
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (advances[name], 0) for name in names})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "PromptFont", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120)
    fb.setupPost()
    fb.save(sys.argv[2])


if __name__ == "__main__":
    main()
