#!/usr/bin/python3
"""MMPX 2x magnification on the CPU, written from the algorithm's paper (Morgan McGuire and Mara Gagiu, "MMPX
Style-Preserving Pixel Art Magnification", Journal of Computer Graphics Techniques, 2021), and the seeded pixel-art
pictures the GPU shader is checked against. Writes, for every case, "<name>.png" (the picture) and "<name>_2x.png"
(its magnification) into the folder given, by default tests/data/mmpx beside this script:

    /usr/bin/python3 renderer/postprocess/tests/tools/make_mmpx_reference.py
"""
import os
import random
import struct
import sys
import zlib

# name, seed, width, height
CASES = [
    ("shapes", 1, 32, 24),
    ("slopes", 2, 40, 30),
    ("odd_size", 3, 17, 13),
    ("busy", 4, 64, 48),
]


def pack(r, g, b, a=255):
    """A colour as the paper's 32-bit ABGR value."""
    return r | (g << 8) | (b << 16) | (a << 24)


def luma(c):
    """The paper's luminance: brighter and more transparent colours order higher."""
    return ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) + 1) * (256 - ((c >> 24) & 0xFF))


def all_eq(b, *others):
    return all(b == o for o in others)


def any_eq(b, *others):
    return any(b == o for o in others)


def none_eq(b, *others):
    return all(b != o for o in others)


def mmpx_2x(pixels, width, height):
    def src(x, y):
        return pixels[min(max(y, 0), height - 1) * width + min(max(x, 0), width - 1)]

    out = [0] * (4 * width * height)
    for y in range(height):
        for x in range(width):
            A, B, C = src(x - 1, y - 1), src(x, y - 1), src(x + 1, y - 1)
            D, E, F = src(x - 1, y), src(x, y), src(x + 1, y)
            G, H, I = src(x - 1, y + 1), src(x, y + 1), src(x + 1, y + 1)
            Q, R = src(x - 2, y), src(x + 2, y)
            J = K = L = M = E
            if not all_eq(E, A, B, C, D, F, G, H, I):
                P, S = src(x, y - 2), src(x, y + 2)
                Bl, Dl, El, Fl, Hl = luma(B), luma(D), luma(E), luma(F), luma(H)

                # 1:1 slopes
                if (D == B and D != H and D != F) and (El >= Dl or E == A) and any_eq(E, A, C, G) and \
                        (El < Dl or A != D or E != P or E != Q):
                    J = D
                if (B == F and B != D and B != H) and (El >= Bl or E == C) and any_eq(E, A, C, I) and \
                        (El < Bl or C != B or E != P or E != R):
                    K = B
                if (H == D and H != F and H != B) and (El >= Hl or E == G) and any_eq(E, A, G, I) and \
                        (El < Hl or G != H or E != S or E != Q):
                    L = H
                if (F == H and F != B and F != D) and (El >= Fl or E == I) and any_eq(E, C, G, I) and \
                        (El < Fl or I != H or E != R or E != S):
                    M = F

                # Intersections
                if E != F and all_eq(E, C, I, D, Q) and all_eq(F, B, H) and F != src(x + 3, y):
                    K = M = F
                if E != D and all_eq(E, A, G, F, R) and all_eq(D, B, H) and D != src(x - 3, y):
                    J = L = D
                if E != H and all_eq(E, G, I, B, P) and all_eq(H, D, F) and H != src(x, y + 3):
                    L = M = H
                if E != B and all_eq(E, A, C, H, S) and all_eq(B, D, F) and B != src(x, y - 3):
                    J = K = B

                # Triangle tips
                if Bl < El and all_eq(E, G, H, I, S) and none_eq(E, A, D, C, F):
                    J = K = B
                if Hl < El and all_eq(E, A, B, C, P) and none_eq(E, D, G, I, F):
                    L = M = H
                if Fl < El and all_eq(E, A, D, G, Q) and none_eq(E, B, C, I, H):
                    K = M = F
                if Dl < El and all_eq(E, C, F, I, R) and none_eq(E, B, A, G, H):
                    J = L = D

                # 2:1 slopes
                if H != B:
                    if H != A and H != E and H != C:
                        if all_eq(H, G, F, R) and none_eq(H, D, src(x + 2, y - 1)):
                            L = M
                        if all_eq(H, I, D, Q) and none_eq(H, F, src(x - 2, y - 1)):
                            M = L
                    if B != I and B != G and B != E:
                        if all_eq(B, A, F, R) and none_eq(B, D, src(x + 2, y + 1)):
                            J = K
                        if all_eq(B, C, D, Q) and none_eq(B, F, src(x - 2, y + 1)):
                            K = J
                if F != D:
                    if D != I and D != E and D != C:
                        if all_eq(D, A, H, S) and none_eq(D, B, src(x + 1, y + 2)):
                            J = L
                        if all_eq(D, G, B, P) and none_eq(D, H, src(x + 1, y - 2)):
                            L = J
                    if F != E and F != A and F != G:
                        if all_eq(F, C, H, S) and none_eq(F, B, src(x - 1, y + 2)):
                            K = M
                        if all_eq(F, I, B, P) and none_eq(F, H, src(x - 1, y - 2)):
                            M = K
            row = 2 * y * 2 * width
            out[row + 2 * x], out[row + 2 * x + 1] = J, K
            out[row + 2 * width + 2 * x], out[row + 2 * width + 2 * x + 1] = L, M
    return out


def picture(seed, width, height):
    """Flat-coloured pixel art: rectangles, 1:1, 2:1 and 1:2 staircases, single pixels, a dithered patch and a
    partly transparent colour, from a small palette."""
    rng = random.Random(seed)
    palette = [pack(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(5)]
    palette.append(pack(rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.choice([0, 128])))
    pixels = [palette[0]] * (width * height)

    def put(x, y, c):
        if 0 <= x < width and 0 <= y < height:
            pixels[y * width + x] = c

    for _ in range(4):
        x0, y0 = rng.randrange(width), rng.randrange(height)
        w, h, c = rng.randrange(2, 10), rng.randrange(2, 8), rng.choice(palette)
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                put(x, y, c)
    for run, rise in [(1, 1), (2, 1), (1, 2), (3, 1)]:
        x, y, c = rng.randrange(width), rng.randrange(height), rng.choice(palette)
        direction = rng.choice([-1, 1])
        for _ in range(12):
            for _ in range(run):
                put(x, y, c)
                x += 1
            for _ in range(rise - 1):
                y += direction
                put(x - 1, y, c)
            y += direction
    x0, y0, c = rng.randrange(width), rng.randrange(height), rng.choice(palette)
    for y in range(y0, y0 + 6):
        for x in range(x0, x0 + 6):
            if (x + y) % 2 == 0:
                put(x, y, c)
    for _ in range(width * height // 40):
        put(rng.randrange(width), rng.randrange(height), rng.choice(palette))
    return pixels


def write_png(path, width, height, pixels):
    rows = b"".join(b"\x00" + b"".join(struct.pack("<I", c) for c in pixels[y * width:(y + 1) * width])
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "mmpx")
    os.makedirs(folder, exist_ok=True)
    for name, seed, width, height in CASES:
        pixels = picture(seed, width, height)
        write_png(os.path.join(folder, name + ".png"), width, height, pixels)
        write_png(os.path.join(folder, name + "_2x.png"), 2 * width, 2 * height, mmpx_2x(pixels, width, height))


if __name__ == "__main__":
    main()
