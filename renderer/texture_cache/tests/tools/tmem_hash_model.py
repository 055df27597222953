#!/usr/bin/python3
"""A plain model of the TMEM texture hash, written from the rules alone, that makes and checks the golden
vectors the C++ hasher is tested against. It collects the hashed bytes into one buffer and hashes that buffer in a
single XXH3-64 call (python3-xxhash), so it shares neither code nor streaming with the hasher.

    tmem_hash_model.py write FILE   writes the vectors
    tmem_hash_model.py check FILE   recomputes every vector of FILE and fails on a difference
"""
import random
import struct
import sys

import xxhash

MASK64 = (1 << 64) - 1


def splitmix_tmem(seed, mode):
    """4096 TMEM bytes from splitmix64; mode 1 keeps only the nibbles 0 and 15."""
    out = bytearray()
    state = seed & MASK64
    while len(out) < 4096:
        state = (state + 0x9E3779B97F4A7C15) & MASK64
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        z ^= z >> 31
        out += struct.pack("<Q", z)
    if mode == 1:
        out = bytearray((0x00, 0x0F, 0xF0, 0xFF)[b & 3] for b in out)
    return bytes(out)


def model_hash(tmem, fmt, siz, line, tmem_word, palette, width, height, tlut, version):
    rgba32 = fmt == 0 and siz == 3
    shift = 2 if rgba32 else (siz & 3)
    v = (width << shift) & 0xFFFFFFFF
    row_bytes = 1 if v < 3 else v // 2
    stride = line * 8
    wrap = 2048 if (rgba32 or (tlut != 0 and version >= 3)) else 4096
    start = (tmem_word * 8) & (wrap - 1)
    track = tlut != 0 and version >= 5
    hashed = bytearray()
    used = set()

    def take(address, count):
        chunk = tmem[address:address + count]
        hashed.extend(chunk)
        if track:
            for b in chunk:
                if siz == 0:
                    used.add(b & 15)
                    used.add(b >> 4)
                else:
                    used.add(b)

    def hash_range(s, half, n, odd):
        if s + n > wrap:
            take(half | s, wrap - s)
            n = min(s, n - (wrap - s))
            s = 0
        if not odd or version < 4:
            take(half | s, n)
            return
        whole = n - n % 8
        take(half | s, whole)
        s += whole
        r = n % 8
        if 1 <= r <= 4:
            take(half | (s + 4), r)
        elif r >= 5:
            take(half | s, r - 4)
            take(half | (s + 4), 4)

    halves = [0, 2048] if rgba32 else [0]
    if version < 2 or stride <= row_bytes:
        length = (stride * ((height - 1) & 0xFFFFFFFF) + row_bytes) & 0xFFFFFFFF
        for half in halves:
            hash_range(start, half, length, False)
    else:
        for half in halves:
            for i in range(height):
                hash_range((start + i * stride) & (wrap - 1), half, row_bytes, i % 2 == 1)

    if tlut != 0:
        base = 2048 + 128 * (palette & 15) if siz == 0 else 2048
        if version < 5:
            hashed.extend(tmem[base:base + 128] if siz == 0 else tmem[2048:4096])
        else:
            for k in sorted(used):
                hashed.extend(tmem[base + 8 * k:base + 8 * k + 8])

    hashed += struct.pack("<HHIHBB", width, height, tlut, line, siz, fmt)
    return xxhash.xxh3_64_intdigest(bytes(hashed))


def make_cases():
    rng = random.Random(20261214)
    cases = []
    for n in range(600):
        fmt = rng.randrange(5)
        siz = rng.randrange(4)
        line = rng.choice([0, 1, 2, 3, 4, 5, 7, 8, 16, 33, 64, 255, rng.randrange(512)])
        tmem_word = rng.choice([0, 1, 255, 256, 500, 510, 511, 1023, rng.randrange(512)])
        palette = rng.randrange(16)
        width = rng.choice([1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 64, 100, rng.randrange(1, 300)])
        height = rng.choice([1, 2, 3, 4, 7, 8, 16, 32, 33, rng.randrange(1, 80)])
        tlut = rng.choice([0, 0, 0x8000, 0xC000])
        mode = 1 if n % 7 == 0 else 0
        seed = rng.getrandbits(64)
        for version in range(6):
            cases.append((seed, mode, fmt, siz, line, tmem_word, palette, width, height, tlut, version))
    # Named corners: RGBA32 across the 2 KiB wrap, a row starting at 2040, one-texel 4-bit tiles.
    cases += [(7, 0, 0, 3, 8, 250, 0, 16, 8, 0, v) for v in range(6)]
    cases += [(8, 0, 2, 1, 4, 255, 0, 16, 2, 0x8000, v) for v in range(6)]
    cases += [(9, 0, 2, 0, 1, 0, 3, 1, 5, 0x8000, v) for v in range(6)]
    cases += [(10, 1, 2, 0, 2, 0, 5, 16, 4, 0x8000, v) for v in range(6)]
    return cases


def line_of(case, value):
    return " ".join(str(x) for x in case) + " %016x" % value


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "write":
        with open(sys.argv[2], "w") as out:
            out.write("# seed mode fmt siz line tmem palette width height tlut version hash\n")
            for case in make_cases():
                out.write(line_of(case, model_hash(splitmix_tmem(case[0], case[1]), *case[2:])) + "\n")
        return 0
    bad = 0
    count = 0
    for text in open(sys.argv[2]):
        if text.startswith("#") or not text.strip():
            continue
        fields = text.split()
        case = tuple(int(x) for x in fields[:11])
        expected = int(fields[11], 16)
        got = model_hash(splitmix_tmem(case[0], case[1]), *case[2:])
        count += 1
        if got != expected:
            bad += 1
            print("differs: %s model %016x" % (text.strip(), got), file=sys.stderr)
    print("%d vectors, %d differ" % (count, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
