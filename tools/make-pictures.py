#!/usr/bin/env python3
"""Draws the window's pictures: the icon (16x16 and 32x32, each in 16 and in 256 colours)
and the 147x31 graphic at the foot of the window; given a second folder, also the icon as
PNG files of 16, 32, 48 and 64 pixels for the desktop's menu. A seismogram trace made of
three segments stands for what the program does. Standard library only, so the pictures
can be made again on any machine:

    python3 tools/make-pictures.py ui/pictures packaging/icons
"""

import math
import random
import struct
import sys
import zlib
from pathlib import Path

# The 16 colours of the classic 4-bit display palette.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def trace(width, seed=7):
    """Sample values in [-1, 1]: quiet noise, an arrival a third of the way in, a decaying
    coda."""
    rng = random.Random(seed)
    onset = width / 3.0
    values = []
    for x in range(width):
        noise = 0.08 * (rng.random() * 2 - 1)
        if x < onset:
            values.append(noise)
            continue
        t = (x - onset) / width
        envelope = math.exp(-7.0 * t) * (1 - math.exp(-60.0 * t))
        wave = math.sin(2 * math.pi * t * 9.0) * 0.7 + math.sin(2 * math.pi * t * 23.0) * 0.3
        values.append(max(-1.0, min(1.0, envelope * wave * 1.6 + noise)))
    return values


def draw_trace(pixels, width, height, colours, margin=1):
    """Draws the trace as a connected line; colours gives the palette index per column."""
    mid = (height - 1) / 2.0
    amp = mid - margin
    values = trace(width)
    prev = None
    for x, v in enumerate(values):
        y = int(round(mid - v * amp))
        lo, hi = (y, y) if prev is None else (min(prev, y), max(prev, y))
        for yy in range(lo, hi + 1):
            pixels[yy][x] = colours[x]
        prev = y


def graphic():
    """The 147x31 graphic: three segments of one trace, in three colours, on white, with
    the joins marked by thin grey ticks."""
    width, height = 147, 31
    white, grey, blue, red, green = 15, 7, 4, 1, 2
    pixels = [[white] * width for _ in range(height)]
    joins = (49, 98)
    for x in joins:
        for y in range(0, height, 2):
            pixels[y][x] = grey
    colours = [blue if x < joins[0] else red if x < joins[1] else green for x in range(width)]
    draw_trace(pixels, width, height, colours)
    return width, height, VGA16, pixels


def lzw_encode(indices, min_code_size):
    """The variable-length LZW of the GIF format."""
    clear = 1 << min_code_size
    end = clear + 1
    codes = []

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, code_size = reset()
    codes.append((clear, code_size))
    word = b""
    for index in indices:
        candidate = word + bytes([index])
        if candidate in table:
            word = candidate
            continue
        codes.append((table[word], code_size))
        if next_code < 4096:
            # The decoder widens its codes once the table reaches the current width.
            if next_code == (1 << code_size):
                code_size += 1
            table[candidate] = next_code
            next_code += 1
        else:
            codes.append((clear, code_size))
            table, next_code, code_size = reset()
        word = bytes([index])
    if word:
        codes.append((table[word], code_size))
    codes.append((end, code_size))

    out = bytearray()
    accumulator = bits = 0
    for code, size in codes:
        accumulator |= code << bits
        bits += size
        while bits >= 8:
            out.append(accumulator & 0xFF)
            accumulator >>= 8
            bits -= 8
    if bits:
        out.append(accumulator & 0xFF)
    return bytes(out)


def gif(width, height, palette, pixels):
    depth = max(1, (len(palette) - 1).bit_length())
    table = list(palette) + [(0, 0, 0)] * ((1 << depth) - len(palette))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | ((depth - 1) << 4) | (depth - 1), 0, 0)
    for r, g, b in table:
        out += bytes((r, g, b))
    out += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
    min_code_size = max(2, depth)
    data = lzw_encode([p for row in pixels for p in row], min_code_size)
    out.append(min_code_size)
    for start in range(0, len(data), 255):
        block = data[start:start + 255]
        out.append(len(block))
        out += block
    out += b"\x00;"
    return bytes(out)


def palette256():
    """A 256-colour palette: the 16 base colours, then ramps of blue, red and grey."""
    colours = list(VGA16)
    for k in range(80):
        colours.append((int(150 + 105 * k / 79), int(190 + 65 * k / 79), 255))
    for k in range(80):
        colours.append((int(60 + 195 * k / 79), int(20 * k / 79), int(20 * k / 79)))
    for k in range(80):
        v = int(255 * k / 79)
        colours.append((v, v, v))
    return colours


def icon_image(size, colours):
    """One icon image: a framed trace; in 256 colours over a light blue gradient."""
    pixels = [[15] * size for _ in range(size)]
    if colours == 256:
        for y in range(size):
            shade = 16 + int(79 * (1 - y / (size - 1)))
            pixels[y] = [shade] * size
        trace_colour, frame = 16 + 80 + 10, 4
    else:
        trace_colour, frame = 1, 4
    for k in range(size):
        pixels[0][k] = pixels[size - 1][k] = pixels[k][0] = pixels[k][size - 1] = frame
    inner = size - 2
    band = [[0] * inner for _ in range(inner)]
    draw_trace(band, inner, inner, [trace_colour] * inner, margin=0)
    for y in range(inner):
        for x in range(inner):
            if band[y][x]:
                pixels[y + 1][x + 1] = band[y][x]
    return pixels


def dib(size, bits, palette, pixels):
    """An icon entry's bitmap: header, palette, bottom-up colour rows and the AND mask."""
    row_bytes = ((size * bits + 31) // 32) * 4
    mask_bytes = ((size + 31) // 32) * 4
    colour = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        if bits == 4:
            for x in range(0, size, 2):
                line.append((row[x] << 4) | row[x + 1])
        else:
            line += bytes(row)
        colour += line + b"\x00" * (row_bytes - len(line))
    mask = b"\x00" * (mask_bytes * size)  # every pixel opaque
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(colour) + len(mask), 0, 0, len(palette), 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + table + bytes(colour) + mask


def ico(images):
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    blobs = []
    for size, bits, palette, pixels in images:
        blob = dib(size, bits, palette, pixels)
        out += struct.pack("<BBBBHHII", size, size, 16 if bits == 4 else 0, 0, 1, bits,
                           len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    for blob in blobs:
        out += blob
    return bytes(out)


def png(size, palette, pixels):
    """An 8-bit indexed PNG; its fixed compression level makes the same bytes each time."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + bytes(row) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0)) +
            chunk(b"PLTE", b"".join(bytes(c) for c in palette)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "ui/pictures")
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "graphic.gif").write_bytes(gif(*graphic()))
    big = palette256()
    images = [
        (16, 4, VGA16, icon_image(16, 16)),
        (32, 4, VGA16, icon_image(32, 16)),
        (16, 8, big, icon_image(16, 256)),
        (32, 8, big, icon_image(32, 256)),
    ]
    (folder / "sacmerge.ico").write_bytes(ico(images))
    if len(sys.argv) > 2:
        menu = Path(sys.argv[2])
        menu.mkdir(parents=True, exist_ok=True)
        for size in (16, 32, 48, 64):
            (menu / f"sacmerge-{size}.png").write_bytes(png(size, big, icon_image(size, 256)))


if __name__ == "__main__":
    main()
