#!/usr/bin/env python3
"""Generates the GUI's four built-in message-box icons into resources/ (compiled into the library).

    python3 tools/make-gui-icons.py

Each is a 40 x 40 RGBA PNG drawn here from plain shapes, anti-aliased by 8 x 8 supersampling:

resources/icon_info:     a blue disc with a white "i"
resources/icon_warning:  an amber triangle with a dark "!"
resources/icon_question: a green disc with a white "?"
resources/icon_error:    a red disc with a white cross

Standard library only; the PNG writer is the font generator's, and the output is deterministic.
"""

import importlib.util
import math
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZE = 40
SAMPLES = 8

_spec = importlib.util.spec_from_file_location("gui_fonts", os.path.join(ROOT, "tools", "make-gui-fonts.py"))
_fonts = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_fonts)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def segment(x0, y0, x1, y1, half_width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        ex, ey = x0 + t * dx - x, y0 + t * dy - y
        return ex * ex + ey * ey <= half_width * half_width
    return inside


def arc(cx, cy, r, half_width, start_deg, end_deg):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > half_width:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return start_deg <= a <= end_deg if start_deg <= end_deg else a >= start_deg or a <= end_deg
    return inside


def triangle(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        s1, s2, s3 = side(ax, ay, bx, by, x, y), side(bx, by, cx, cy, x, y), side(cx, cy, ax, ay, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def any_of(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def draw(layers):
    """layers: (shape, (r, g, b)) from the back to the front; coverage becomes the alpha."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            colour, cover = (0, 0, 0), [0] * len(layers)
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x, y = px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES
                    for i in range(len(layers) - 1, -1, -1):
                        if layers[i][0](x, y):
                            cover[i] += 1
                            break
            total = sum(cover)
            if total:
                colour = tuple(sum(layers[i][1][c] * cover[i] for i in range(len(layers))) // total for c in range(3))
            row.append(colour + ((total * 255 + SAMPLES * SAMPLES // 2) // (SAMPLES * SAMPLES),))
        rows.append(row)
    return rows


WHITE = (255, 255, 255)
ICONS = {
    "icon_info": [(disc(20, 20, 19), (30, 90, 200)),
                  (any_of(disc(20, 11, 3), rect(17, 16, 23, 31)), WHITE)],
    "icon_warning": [(triangle(20, 1.5, 38.5, 37, 1.5, 37), (240, 170, 20)),
                     (any_of(segment(20, 12, 20, 25, 2.6), disc(20, 31, 2.7)), (40, 30, 10))],
    "icon_question": [(disc(20, 20, 19), (30, 150, 60)),
                      (any_of(arc(20, 14, 6.5, 2.4, 180, 90), segment(26.5, 14, 20, 21, 2.4),
                              segment(20, 21, 20, 25, 2.4), disc(20, 31, 2.7)), WHITE)],
    "icon_error": [(disc(20, 20, 19), (200, 30, 30)),
                   (any_of(segment(12, 12, 28, 28, 3), segment(28, 12, 12, 28, 3)), WHITE)],
}


def main():
    for name, layers in ICONS.items():
        data = _fonts.png(draw(layers))
        with open(os.path.join(ROOT, "resources", name), "wb") as f:
            f.write(data)
        print(f"resources/{name}: {SIZE} x {SIZE}, {len(data)} bytes")


if __name__ == "__main__":
    main()
