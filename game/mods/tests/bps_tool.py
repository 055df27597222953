#!/usr/bin/python3
"""Independent BPS encoder and applier used as the oracle of the patcher tests.

gen SEED COUNT DIR: writes COUNT seeded cases DIR/<n>.src, .tgt, .bps (the encoder uses all four actions), and a
damaged copy of each patch, <n>.bad.bps, with this applier's answer in <n>.bad.code and, on success, <n>.bad.out.
The applier keeps the same bounds as the patcher; the encoder's footer is checked with zlib.crc32.
"""
import os
import random
import struct
import sys
import zlib


def number(n):
    out = bytearray()
    while True:
        x = n & 0x7F
        n >>= 7
        if n == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        n -= 1


def signed(n):
    return number((abs(n) << 1) | (1 if n < 0 else 0))


def action(kind, length):
    return number(((length - 1) << 2) | kind)


def find(haystack, needle, limit):
    """Longest prefix of needle found in haystack[:limit] (starts only), as (offset, length)."""
    best = (0, 0)
    if len(needle) < 4:
        return best
    start = haystack.find(needle[:4], 0, limit + 3)
    while start != -1 and start < limit:
        length = 4
        while length < len(needle) and start + length < len(haystack) and haystack[start + length] == needle[length]:
            length += 1
        if length > best[1]:
            best = (start, length)
        start = haystack.find(needle[:4], start + 1, limit + 3)
    return best


def encode(source, target, metadata=b""):
    body = bytearray(b"BPS1" + number(len(source)) + number(len(target)) + number(len(metadata)) + metadata)
    literal = bytearray()
    src_off = tgt_off = 0
    i = 0

    def flush():
        if literal:
            body.extend(action(1, len(literal)) + literal)
            literal.clear()

    while i < len(target):
        run = 0
        while i + run < len(target) and i + run < len(source) and source[i + run] == target[i + run]:
            run += 1
        if run >= 4:
            flush()
            body.extend(action(0, run))
            i += run
            continue
        window = bytes(target[i:i + 4096])
        s_off, s_len = find(source, window, len(source))
        # Copies from the output may overlap what they write, so the oracle builds them byte by byte too.
        t_off, t_len = 0, 0
        for cand in range(max(0, i - 64), i):
            length = 0
            while i + length < len(target) and target[cand + length] == target[i + length]:
                length += 1
            if length > t_len:
                t_off, t_len = cand, length
        if max(s_len, t_len) >= 4:
            flush()
            if t_len > s_len:
                body.extend(action(3, t_len) + signed(t_off - tgt_off))
                tgt_off = t_off + t_len
                i += t_len
            else:
                body.extend(action(2, s_len) + signed(s_off - src_off))
                src_off = s_off + s_len
                i += s_len
            continue
        literal.append(target[i])
        i += 1
    flush()
    body.extend(struct.pack("<II", zlib.crc32(source), zlib.crc32(target)))
    body.extend(struct.pack("<I", zlib.crc32(body)))
    return bytes(body)


def read_number(patch, pos):
    value, shift = 0, 1
    while pos < len(patch):
        b = patch[pos]
        pos += 1
        value += (b & 0x7F) * shift
        if b & 0x80:
            return value, pos
        shift <<= 7
        value += shift
    return None, pos


def apply(source, patch, limit=256 << 20):
    """Returns (code, target). Bounds as the patcher keeps them; the footer is verified on top."""
    if len(patch) <= 4 or patch[:4] != b"BPS1":
        return 1, None
    pos = 4
    sizes = []
    for _ in range(3):
        n, pos = read_number(patch, pos)
        if n is None:
            return 1, None
        sizes.append(n)
    src_size, _, meta = sizes
    if pos + meta >= len(patch):
        return 1, None
    pos += meta
    if src_size != len(source):
        return 2, None
    end = len(patch) - 12
    out = bytearray()
    src_off = tgt_off = 0
    while pos < end:
        a, pos = read_number(patch, pos)
        if a is None:
            return 1, None
        kind, length = a & 3, (a >> 2) + 1
        if len(out) + length > limit:
            return 1, None
        if kind == 0:
            if len(out) + length > len(source):
                return 1, None
            out += source[len(out):len(out) + length]
        elif kind == 1:
            if pos + length > len(patch):
                return 1, None
            out += patch[pos:pos + length]
            pos += length
        else:
            d, pos = read_number(patch, pos)
            if d is None:
                return 1, None
            d = -(d >> 1) if d & 1 else d >> 1
            if kind == 2:
                src_off += d
                if src_off < 0 or src_off + length > len(source):
                    return 1, None
                out += source[src_off:src_off + length]
                src_off += length
            else:
                tgt_off += d
                if tgt_off < 0 or tgt_off >= len(out):
                    return 1, None
                for k in range(length):
                    out.append(out[tgt_off + k])
                tgt_off += length
    if pos != end:
        return 1, None
    return 0, bytes(out)


def make_pair(rng):
    source = bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 3000)))
    target = bytearray()
    size = rng.randint(0, 4000)
    while len(target) < size:
        choice = rng.randrange(4)
        if choice == 0 and len(target) < len(source):
            target += source[len(target):len(target) + rng.randint(1, 300)]
        elif choice == 1 and source:
            start = rng.randrange(len(source))
            target += source[start:start + rng.randint(4, 200)]
        elif choice == 2:
            target += bytes([rng.getrandbits(8)]) * rng.randint(1, 100)
        else:
            target += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 50)))
    return source, bytes(target)


def main():
    if sys.argv[1] == "gen":
        seed, count, folder = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
        rng = random.Random(seed)
        for n in range(count):
            source, target = make_pair(rng)
            patch = encode(source, target, b"meta" if n % 3 == 0 else b"")
            code, applied = apply(source, patch)
            footer = struct.unpack("<III", patch[-12:])
            assert code == 0 and applied == target, n
            assert footer == (zlib.crc32(source), zlib.crc32(target), zlib.crc32(patch[:-4])), n
            bad = bytearray(patch)
            for _ in range(rng.randint(1, 3)):
                bad[rng.randrange(len(bad) - 12)] = rng.getrandbits(8)
            bad_code, bad_out = apply(source, bytes(bad))
            files = [("src", source), ("tgt", target), ("bps", patch), ("bad.bps", bytes(bad)),
                     ("bad.code", str(bad_code).encode())]
            if bad_code == 0:
                files.append(("bad.out", bad_out))
            for ext, data in files:
                with open(os.path.join(folder, f"{n}.{ext}"), "wb") as f:
                    f.write(data)
        return 0
    return 3


if __name__ == "__main__":
    sys.exit(main())
