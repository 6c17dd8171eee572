#!/usr/bin/env python3
"""Writes a corpus of PNG files with the RGBA8 pixels each one holds.

Every colour type at every bit depth it allows, palettes with a full, a
short and no transparency chunk, grey and RGB with a transparent colour,
Adam7 interlacing, each row under a random one of the five filters, and the
image data split over several IDAT chunks. The pixels are chosen first, so
the expected RGBA8 comes from them, not from decoding: for 16-bit samples
the expected byte is the sample's high byte (the sample scaled to 8 bits
may be one more; the test allows that one).

Usage: png_corpus.py FOLDER   -> FOLDER/NAME.png and FOLDER/NAME.rgba
"""
import os
import random
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, rng):
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for row in rows:
        kind = rng.randrange(5)
        out.append(kind)
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            out.append((x - pred) & 0xFF)
        prev = row
    return bytes(out)


def pack_row(samples, depth):
    """Samples (ints) of one row into bytes at `depth` bits each."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(samples), per):
        byte = 0
        for j in range(per):
            s = samples[i + j] if i + j < len(samples) else 0
            byte |= s << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def image_data(pixels, width, height, channels, depth, interlace, rng):
    """pixels[y][x] is a tuple of `channels` samples."""
    bpp = max(1, channels * depth // 8)

    def rows_of(xs, ys):
        return [pack_row([s for x in xs for s in pixels[y][x]], depth) for y in ys]

    if not interlace:
        return filter_rows(rows_of(range(width), range(height)), bpp, rng)
    out = b""
    for x0, y0, dx, dy in ADAM7:
        xs, ys = range(x0, width, dx), range(y0, height, dy)
        if len(xs) and len(ys):
            out += filter_rows(rows_of(xs, ys), bpp, rng)
    return out


def png(width, height, colour_type, depth, pixels, rng, interlace=False, palette=None, trns=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlace else 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    data = zlib.compress(image_data(pixels, width, height, channels, depth, interlace, rng), 6)
    # In pieces of random sizes: a decoder must join the IDAT chunks.
    at = 0
    while at < len(data):
        n = rng.randint(1, max(1, len(data) // 2))
        out += chunk(b"IDAT", data[at:at + n])
        at += n
    return out + chunk(b"IEND", b"")


def to8(sample, depth):
    if depth == 16:
        return sample >> 8
    return sample * 255 // ((1 << depth) - 1)


def expected_rgba(pixels, colour_type, depth, palette=None, trns=None):
    out = bytearray()
    key = None
    if trns is not None and colour_type == 0:
        key = (struct.unpack(">H", trns)[0],)
    if trns is not None and colour_type == 2:
        key = struct.unpack(">HHH", trns)
    for row in pixels:
        for p in row:
            if colour_type == 3:
                r, g, b = palette[p[0]]
                a = trns[p[0]] if trns is not None and p[0] < len(trns) else 255
            elif colour_type == 0:
                r = g = b = to8(p[0], depth)
                a = 0 if key == tuple(p) else 255
            elif colour_type == 2:
                r, g, b = (to8(s, depth) for s in p)
                a = 0 if key == tuple(p) else 255
            elif colour_type == 4:
                r = g = b = to8(p[0], depth)
                a = to8(p[1], depth)
            else:
                r, g, b, a = (to8(s, depth) for s in p)
            out += bytes((r, g, b, a))
    return bytes(out)


def main():
    folder = sys.argv[1]
    rng = random.Random(5)
    cases = []
    depths = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
    sizes = [(1, 1), (7, 3), (3, 7), (33, 17), (9, 1), (1, 9)]
    for colour_type, allowed in depths.items():
        for depth in allowed:
            for width, height in sizes:
                for interlace in (False, True):
                    for transparency in ("none", "full", "short") if colour_type in (0, 2, 3) else ("none",):
                        if transparency == "short" and colour_type != 3:
                            continue
                        cases.append((colour_type, depth, width, height, interlace, transparency))
    for n, (colour_type, depth, width, height, interlace, transparency) in enumerate(cases):
        top = (1 << depth) - 1
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
        palette = trns = None
        if colour_type == 3:
            entries = rng.randint(1, 1 << depth)
            palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(entries)]
            top = entries - 1
            if transparency == "full":
                trns = bytes(rng.randrange(256) for _ in range(entries))
            elif transparency == "short":
                trns = bytes(rng.randrange(256) for _ in range(rng.randint(1, entries)))
        pixels = [[tuple(rng.randint(0, top) for _ in range(channels)) for _ in range(width)] for _ in range(height)]
        if transparency == "full" and colour_type in (0, 2):
            # The transparent colour is one the image holds, and it shows twice.
            key = pixels[0][0]
            pixels[-1][-1] = key
            trns = b"".join(struct.pack(">H", s) for s in key)
        name = "c%d-d%d-%dx%d%s-%s-%d" % (colour_type, depth, width, height, "-i" if interlace else "", transparency, n)
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(png(width, height, colour_type, depth, pixels, rng, interlace, palette, trns))
        with open(os.path.join(folder, name + ".rgba"), "wb") as f:
            f.write(expected_rgba(pixels, colour_type, depth, palette, trns))


if __name__ == "__main__":
    main()
