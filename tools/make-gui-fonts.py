#!/usr/bin/env python3
"""Generates the GUI's two built-in fonts into resources/ (both compiled into the library).

    python3 tools/make-gui-fonts.py

Both are glyph strips as the kit's font loader reads them: one row holding the 94 printable ASCII
glyphs '!' to '~' side by side, each run of glyph columns framed by fully transparent separator
columns (one before the first glyph, one after every glyph). The glyphs are the project's own 5 x 9
pixel designs (7 rows down to the baseline, 2 for descenders), drawn here.

resources/font_couriernew_10_white_AA: 1317 x 15 RGBA, white, anti-aliased. Each glyph design is
    traced as strokes (its lit pixels joined to their neighbours) and rasterised 1.4 times larger
    with 8 x 8 supersampling; the coverage becomes the alpha. Cells are 7 columns: advance 8.
resources/font_arial_12_black: 876 x 13 RGBA, black, the designs pixel for pixel. Cells are 5
    columns: advance 6.

The fonts are monospaced: the loader measures a glyph by its run of columns that hold any pixel
that is not fully transparent, so every column of a cell carries at least an alpha of 1 on the
strip's bottom row, which no glyph reaches. Separators are 4 to 7 columns wide so that the strips
have their fixed sizes; every mix used keeps a glyph's first column exactly one pixel right of the
pen, which the script checks by measuring the strip as the loader does.

Standard library only (zlib for the PNG); the output is deterministic.
"""

import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The designs: 5 columns, rows 0-6 down to the baseline, rows 7-8 below it (optional).
GLYPHS = {
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    '"': [".#.#.", ".#.#.", ".#.#."],
    "#": [".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."],
    "$": ["..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."],
    "%": ["##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"],
    "&": [".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"],
    "'": ["..#..", "..#..", ".#..."],
    "(": ["...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."],
    ")": [".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."],
    "*": [".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."],
    "+": [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
    ",": [".....", ".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    "/": [".....", "....#", "...#.", "..#..", ".#...", "#....", "....."],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    ":": [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    ";": [".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."],
    "<": ["...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."],
    "=": [".....", ".....", "#####", ".....", "#####", ".....", "....."],
    ">": [".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    "@": [".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "[": [".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."],
    "\\": [".....", "#....", ".#...", "..#..", "...#.", "....#", "....."],
    "]": [".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."],
    "^": ["..#..", ".#.#.", "#...#"],
    "_": [".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####"],
    "`": [".#...", "..#..", "...#."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."],
    "c": [".....", ".....", ".###.", "#....", "#....", "#...#", ".###."],
    "d": ["....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "f": ["..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."],
    "g": [".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "h": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "j": ["...#.", ".....", "..##.", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "p": [".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."],
    "q": [".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "t": [".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "w": [".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    "y": [".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "z": [".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"],
    "{": ["...##", "..#..", "..#..", ".#...", "..#..", "..#..", "...##"],
    "|": ["..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "}": ["##...", "..#..", "..#..", "...#.", "..#..", "..#..", "##..."],
    "~": [".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."],
}

DESIGN_W, DESIGN_H = 5, 9
CHARS = [chr(c) for c in range(0x21, 0x7F)]


def lit(ch):
    """The lit design pixels of a glyph as a set of (column, row)."""
    rows = GLYPHS[ch]
    assert len(rows) <= DESIGN_H and all(len(r) == DESIGN_W for r in rows), ch
    return {(x, y) for y, row in enumerate(rows) for x, bit in enumerate(row) if bit == "#"}


# ---- rasterising ---------------------------------------------------------------------------------


def strokes(pixels):
    """The glyph as segments between lit pixel centres: every orthogonal neighbour, and a diagonal
    neighbour only where no orthogonal path joins the two already (so corners stay thin); a lone
    pixel is a segment of length 0 (a dot)."""
    segments = []
    for (x, y) in sorted(pixels):
        joined = False
        for dx, dy in ((1, 0), (0, 1), (-1, 0), (0, -1), (1, 1), (-1, 1), (1, -1), (-1, -1)):
            other = (x + dx, y + dy)
            if other not in pixels:
                continue
            joined = True
            if dx != 0 and dy != 0 and ((x + dx, y) in pixels or (x, y + dy) in pixels):
                continue
            if (dx, dy) in ((1, 0), (0, 1), (1, 1), (-1, 1)):
                segments.append((x + 0.5, y + 0.5, x + dx + 0.5, y + dy + 0.5))
        if not joined:
            segments.append((x + 0.5, y + 0.5, x + 0.5, y + 0.5))
    return segments


def distance_sq(px, py, seg):
    x0, y0, x1, y1 = seg
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length))
    ex, ey = x0 + t * dx - px, y0 + t * dy - py
    return ex * ex + ey * ey


def smooth_glyph(ch, cell_w, top, scale, radius, samples):
    """Coverage 0..255 of the cell's pixels (dict (x, y) -> alpha) for the stroked design drawn
    scale times larger, its design origin at (0, top) of the cell."""
    segments = [tuple(v * scale for v in s) for s in strokes(lit(ch))]
    r2 = radius * radius
    out = {}
    rows = int(top + DESIGN_H * scale) + 2
    for y in range(rows):
        for x in range(cell_w):
            hits = 0
            for sy in range(samples):
                py = y + (sy + 0.5) / samples - top
                for sx in range(samples):
                    px = x + (sx + 0.5) / samples
                    if any(distance_sq(px, py, s) <= r2 for s in segments):
                        hits += 1
            if hits:
                out[(x, y)] = (hits * 255 + samples * samples // 2) // (samples * samples)
    return out


def crisp_glyph(ch, top):
    return {(x, y + top): 255 for (x, y) in lit(ch)}


# ---- the strip -----------------------------------------------------------------------------------


def separator_widths(total_width, cell_w, narrow, wide):
    """95 separator widths of `narrow` or `wide` columns that fill the strip exactly, the wide ones
    spread evenly."""
    room = total_width - len(CHARS) * cell_w
    count = len(CHARS) + 1
    extra = room - narrow * count
    assert wide == narrow + 1 and 0 <= extra <= count, (room, extra)
    return [narrow + ((i + 1) * extra // count - i * extra // count) for i in range(count)]


def build_strip(width, height, cell_w, colour, glyph_of, narrow, wide):
    """RGBA rows of the strip and the first column of each glyph cell."""
    pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]
    seps = separator_widths(width, cell_w, narrow, wide)
    starts = []
    x = seps[0]
    for i, ch in enumerate(CHARS):
        starts.append(x)
        for cx in range(cell_w):
            pixels[height - 1][x + cx] = colour + (1,)  # keeps the column in the glyph's run
        for (gx, gy), alpha in glyph_of(ch).items():
            if 0 <= gx < cell_w and 0 <= gy < height - 1 and alpha > 0:
                pixels[gy][x + gx] = colour + (alpha,)
        x += cell_w + seps[i + 1]
    assert x == width, (x, width)
    return pixels, starts


def measure(pixels):
    """The loader's view of a strip: the column changes, and per glyph its advance and where its
    first column lands relative to the pen."""
    width = len(pixels[0])
    transparent = [all(row[c][3] == 0 for row in pixels) for c in range(width)]
    changes, previous_opaque = 0, True
    for t in transparent:
        if (not t) != previous_opaque:
            changes += 1
        previous_opaque = not t
    runs = []  # (separator start, first column after it)
    c = 0
    while c < width:
        if not transparent[c]:
            c += 1
            continue
        s = c
        while c < width and transparent[c]:
            c += 1
        runs.append((s, c if c < width else width - 1))
    xs = [(s + k) // 2 for s, k in runs]
    advances = [runs[i + 1][0] + 1 - runs[i][1] for i in range(len(runs) - 1)]
    offsets = []
    for i in range(len(CHARS)):
        source_w = xs[i + 1] - xs[i]
        offsets.append(runs[i][1] - xs[i] - (source_w - advances[i]) // 2)
    return changes, advances, offsets


def png(pixels):
    """8-bit RGBA, or RGB when the pixels are triples."""
    height, width = len(pixels), len(pixels[0])
    colour_type = 6 if len(pixels[0][0]) == 4 else 2
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw.extend(p)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    out += chunk(b"IEND", b"")
    return out


FONTS = [
    # file, width, height, cell, colour, glyph maker, separator widths
    ("font_couriernew_10_white_AA", 1317, 15, 7, (255, 255, 255),
     lambda ch: smooth_glyph(ch, 7, 1.0, 1.4, 0.78, 8), 6, 7),
    ("font_arial_12_black", 876, 13, 5, (0, 0, 0), lambda ch: crisp_glyph(ch, 2), 4, 5),
]


def main():
    assert sorted(GLYPHS) == sorted(CHARS)
    for name, width, height, cell_w, colour, glyph_of, narrow, wide in FONTS:
        pixels, _ = build_strip(width, height, cell_w, colour, glyph_of, narrow, wide)
        changes, advances, offsets = measure(pixels)
        if changes != 189 or set(advances[:len(CHARS)]) != {cell_w + 1} or set(offsets) != {1}:
            sys.exit(f"{name}: not a monospaced strip ({changes} changes, advances {set(advances)}, "
                     f"offsets {set(offsets)})")
        data = png(pixels)
        with open(os.path.join(ROOT, "resources", name), "wb") as f:
            f.write(data)
        print(f"resources/{name}: {width} x {height}, advance {cell_w + 1}, {len(data)} bytes")


if __name__ == "__main__":
    main()
