#!/usr/bin/env python3
"""Writes seed PNG files for the scaled-decoder fuzz target, built byte by byte here: every
colour type at each of its bit depths, plain and interlaced, with every row filter; a picture
whose data comes in many small chunks; cut and damaged ones; headers over the size caps.

    fuzz/make-png-seeds.py [folder]    (default: fuzz/seeds/pngscaled)
"""
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def sample(x, y, c, depth):
    return (x * 7 + y * 13 + c * 29 + x * y) % (1 << depth)


def pack_row(values, depth):
    if depth == 8:
        return bytes(values)
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    out = bytearray()
    acc = 0
    bits = 0
    for v in values:
        acc = (acc << depth) | v
        bits += depth
        if bits == 8:
            out.append(acc)
            acc = bits = 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filter_rows(rows, step):
    out = bytearray()
    previous = bytes(len(rows[0])) if rows else b""
    for i, row in enumerate(rows):
        kind = i % 5
        out.append(kind)
        for j, v in enumerate(row):
            a = row[j - step] if j >= step else 0
            b = previous[j]
            c = previous[j - step] if j >= step else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            out.append((v - pred) & 0xFF)
        previous = row
    return bytes(out)


def image_data(colour, depth, w, h, interlaced, palette_size):
    channels = CHANNELS[colour]
    step = max(1, channels * depth // 8)
    top = palette_size if colour == 3 else 1 << depth

    def row_of(xs, y):
        values = []
        for x in xs:
            for c in range(channels):
                values.append(sample(x, y, c, depth) % top)
        return pack_row(values, depth)

    if not interlaced:
        return filter_rows([row_of(range(w), y) for y in range(h)], step)
    out = b""
    for x0, y0, dx, dy in ADAM7:
        xs = list(range(x0, w, dx))
        ys = list(range(y0, h, dy))
        if xs and ys:
            out += filter_rows([row_of(xs, y) for y in ys], step)
    return out


def png(colour, depth, w, h, interlaced=False, idat_pieces=1, palette_size=None, extra=b""):
    if colour == 3 and palette_size is None:
        palette_size = min(256, 1 << depth)
    header = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 1 if interlaced else 0)
    body = chunk(b"IHDR", header)
    if colour == 3:
        body += chunk(b"PLTE", bytes((i * 37 + k * 91) % 256 for i in range(palette_size) for k in range(3)))
        body += chunk(b"tRNS", bytes(range(min(palette_size, 4))))
    body += chunk(b"tEXt", b"Comment\0seed") + extra
    data = zlib.compress(image_data(colour, depth, w, h, interlaced, palette_size or 0), 9)
    piece = max(1, -(-len(data) // idat_pieces))
    for i in range(0, len(data), piece):
        body += chunk(b"IDAT", data[i:i + piece])
    return SIGNATURE + body + chunk(b"IEND", b"")


def with_header(data, w, h):
    header = bytearray(data[16:29])
    header[0:8] = struct.pack(">II", w, h)
    return data[:8] + chunk(b"IHDR", bytes(header)) + data[33:]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds", "pngscaled")
    os.makedirs(folder, exist_ok=True)
    seeds = {}
    kinds = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
    names = {0: "grey", 2: "rgb", 3: "palette", 4: "greyalpha", 6: "rgba"}
    for colour, depths in kinds.items():
        for depth in depths:
            seeds["%s%d.png" % (names[colour], depth)] = png(colour, depth, 11, 7)
            seeds["%s%d_interlaced.png" % (names[colour], depth)] = png(colour, depth, 9, 10, interlaced=True)
    seeds["rgb8_narrow_interlaced.png"] = png(2, 8, 3, 2, interlaced=True)
    seeds["rgb8_one_pixel.png"] = png(2, 8, 1, 1)
    seeds["rgb8_many_idat.png"] = png(2, 8, 20, 12, idat_pieces=17)
    seeds["palette4_short_palette.png"] = png(3, 4, 8, 8, palette_size=3)
    whole = png(2, 8, 16, 16)
    seeds["cut_in_data.png"] = whole[: len(whole) // 2]
    seeds["cut_in_header.png"] = whole[:20]
    damaged = bytearray(whole)
    damaged[-20] ^= 0x40
    seeds["bad_checksum.png"] = bytes(damaged)
    no_end = png(0, 8, 6, 6)
    seeds["no_iend.png"] = no_end[:-12]
    seeds["too_wide.png"] = with_header(whole, 16385, 1)
    seeds["too_many_pixels.png"] = with_header(whole, 16384, 16384)
    seeds["larger_than_its_data.png"] = with_header(whole, 4000, 3000)
    seeds["unknown_critical_chunk.png"] = png(2, 8, 4, 4, extra=chunk(b"ABCD", b"x"))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
