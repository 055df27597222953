"""LZ16 streams for tests: an encoder (greedy, hash-chained) and a reference decoder.

A stream is groups of a big-endian 16-bit flag word and up to 16 items, bit 15 first. A clear bit is a literal
16-bit word; a set bit a copy of N words from D words back: bytes C, B with D = (C & 7) * 256 + B and N = C >> 3
(1..31), or, when C >> 3 is 0, N in the following big-endian word. The copy item 00 00 00 00 ends the stream.
"""
import struct

MAX_DISTANCE = 2047
MAX_SHORT = 31
MAX_LONG = 65535
CHAIN = 24


class _Writer:
    def __init__(self):
        self.out = bytearray()
        self.flag_at = -1
        self.bit = -1

    def _item(self, copy: bool):
        if self.bit < 0:
            self.flag_at = len(self.out)
            self.out += b"\0\0"
            self.bit = 15
        if copy:
            flags = struct.unpack_from(">H", self.out, self.flag_at)[0] | (1 << self.bit)
            struct.pack_into(">H", self.out, self.flag_at, flags)
        self.bit -= 1

    def literal(self, word: bytes):
        self._item(False)
        self.out += word

    def copy(self, distance: int, count: int):
        self._item(True)
        if 1 <= count <= MAX_SHORT:
            self.out += bytes([(count << 3) | (distance >> 8), distance & 0xFF])
        else:
            self.out += bytes([distance >> 8, distance & 0xFF]) + struct.pack(">H", count)

    def end(self):
        self.copy(0, 0)


def compress(data: bytes, end_marker: bool = True) -> bytes:
    """Encodes `data` (an odd length is padded with one zero byte)."""
    if len(data) % 2:
        data = bytes(data) + b"\0"
    words = [data[i:i + 2] for i in range(0, len(data), 2)]
    n = len(words)
    w = _Writer()
    heads = {}
    chain = [-1] * n

    def remember(i):
        if i + 1 < n:
            key = words[i] + words[i + 1]
            chain[i] = heads.get(key, -1)
            heads[key] = i

    i = 0
    while i < n:
        best_len, best_dist = 0, 0
        candidates = [i - 1] if i >= 1 else []
        if i + 1 < n:
            j = heads.get(words[i] + words[i + 1], -1)
            for _ in range(CHAIN):
                if j < 0 or i - j > MAX_DISTANCE:
                    break
                candidates.append(j)
                j = chain[j]
        for j in candidates:
            length = 0
            limit = min(MAX_LONG, n - i)
            while length < limit and words[j + length] == words[i + length]:
                length += 1
            if length > best_len:
                best_len, best_dist = length, i - j
        if best_len >= 2:
            w.copy(best_dist, best_len)
            for k in range(i, i + best_len):
                remember(k)
            i += best_len
        else:
            w.literal(words[i])
            remember(i)
            i += 1
    if end_marker:
        w.end()
    return bytes(w.out)


def decompress(src: bytes, out_size: int) -> bytes:
    """The reference decoder; raises ValueError on a malformed stream."""
    out = bytearray()
    pos = 0
    while len(out) < out_size:
        if pos + 2 > len(src):
            raise ValueError("stream ends in a flag word")
        flags = struct.unpack_from(">H", src, pos)[0]
        pos += 2
        for bit in range(15, -1, -1):
            if len(out) >= out_size:
                break
            if pos + 2 > len(src):
                raise ValueError("stream ends in an item")
            if not flags >> bit & 1:
                out += src[pos:pos + 2]
                pos += 2
                continue
            c, b = src[pos], src[pos + 1]
            pos += 2
            distance, count = (c & 7) << 8 | b, c >> 3
            if count == 0:
                if pos + 2 > len(src):
                    raise ValueError("stream ends in a count")
                count = struct.unpack_from(">H", src, pos)[0]
                pos += 2
                if count == 0 and distance == 0:
                    return bytes(out)
            if distance == 0 or len(out) < 2 * distance:
                raise ValueError("copy reaches before the output")
            for _ in range(count):
                if len(out) >= out_size:
                    break
                out += out[len(out) - 2 * distance:len(out) - 2 * distance + 2]
    return bytes(out[:out_size])
