#!/usr/bin/env python3
# Makes the demo's level: its art (a spaced terrain sheet, a tree and a bush, a sky) and the map
# editor's files that use it: terrain.tsx (the sheet, with animated flowers), props.tsx (a
# collection of the tree and the bush), bush.tx (a template of a bush) and world.tmx (a looping
# sky behind a 128 x 128 world of lakes, sand, grass, rocks and trees, a path over it and the
# demo's actors: a marker, a player box, a zone and bushes).
#
#   python3 make.py [output directory]      (default: beside this script)
import base64, math, os, struct, sys, zlib

out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
M = 0xFFFFFFFF
CELL, COLUMNS, ROWS, MARGIN, SPACING = 32, 8, 2, 1, 2
WORLD = 128
# Sheet tiles (GIDs, the sheet first) and the collection after it.
GRASS, FLOWERS, SAND, ROCK, PATH, SHORE = 1, 5, 7, 9, 11, 12  # 1..4, 5..6, 7..8, 9..10, 11, 12..15
TREE, BUSH = 17, 18


def png(name, w, h, pixel):
    rows = b"".join(b"\0" + b"".join(struct.pack("BBBB", *pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & M)
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def mix(x):
    x &= M
    x ^= x >> 16
    x = (x * 0x7FEB352D) & M
    x ^= x >> 15
    x = (x * 0x846CA68B) & M
    return x ^ (x >> 16)


def grain(x, y, r, g, b, seed, amount):
    n = mix(seed ^ ((x * 73856093) & M) ^ ((y * 19349663) & M)) % (2 * amount + 1) - amount
    return tuple(max(0, min(255, v + n)) for v in (r, g, b)) + (255,)


def tile_pixel(t, x, y):
    """Pixel (x, y) of sheet tile t (0-based)."""
    gid = t + 1
    seed = (gid * 2654435761) & M
    px, py = (t % COLUMNS) * CELL + x, (t // COLUMNS) * CELL + y
    if gid < FLOWERS:
        return grain(px, py, 60 + 8 * t, 140 + 6 * t, 60, seed, 18)
    if gid < SAND:
        if (mix(seed + x // 4 + 8 * (y // 4)) & 7) == 0 and x % 4 and y % 4:
            return grain(px, py, 230 if gid == FLOWERS else 240, 80 if gid == FLOWERS else 220,
                         120 if gid == FLOWERS else 70, seed, 10)
        return grain(px, py, 70, 150, 65, seed, 16)
    if gid < ROCK:
        return grain(px, py, 215, 195, 140, seed, 12)
    if gid < PATH:
        shade = 20 if (x // 8 + y // 8 + t) & 1 else 0
        return grain(px, py, 120 + shade, 118 + shade, 125 + shade, seed, 22)
    if gid == PATH:
        return grain(px, py, 165, 130, 90, seed, 14)
    if gid < SHORE + 4:
        # Grass on one side, sand on the other: left, right, top, bottom.
        side = gid - SHORE
        d = [x, CELL - 1 - x, y, CELL - 1 - y][side]
        return grain(px, py, 70, 148, 62, seed, 16) if d < 20 else grain(px, py, 215, 195, 140, seed, 12)
    return (0, 0, 0, 0)


def sheet_pixel(x, y):
    """The sheet as the map editor cuts it: a margin around, a spacing between the tiles."""
    cx, cy = x - MARGIN, y - MARGIN
    step = CELL + SPACING
    if cx < 0 or cy < 0 or cx % step >= CELL or cy % step >= CELL or cx // step >= COLUMNS or cy // step >= ROWS:
        return (255, 0, 255, 255)
    return tile_pixel((cy // step) * COLUMNS + cx // step, cx % step, cy % step)


def tree_pixel(x, y):
    """A trunk and a round crown lit from the top left; the lower cell is the grass it stands on."""
    cx, cy = x - 15.5, y - 17.0
    if math.hypot(cx, cy * 1.1) < 15.0:
        light = 30 if cx + cy < -8.0 else (-20 if cx + cy > 10.0 else 0)
        return grain(x, y, 40 + light, 110 + light, 45 + light // 2, 0x7EE5, 14)
    if y >= 30 and 13 <= x <= 18:
        return grain(x, y, 110, 75, 40, 0x7EE5, 10)
    if y >= 48 - CELL:
        return grain(x, y, 70, 150, 65, (0x7EE5 ^ (x * 31 + y)) & M, 16)
    return (0, 0, 0, 0)


def bush_pixel(x, y):
    """Three round clumps of leaves with a berry here and there, transparent around them."""
    for bx, by, r in ((7.0, 12.0, 7.0), (16.0, 11.0, 7.5), (11.5, 7.0, 6.5)):
        if math.hypot(x - bx, y - by) < r:
            if (mix(x * 131 + y * 7) & 31) == 0:
                return (200, 40, 60, 255)
            return grain(x, y, 50 + int(by - y) * 3, 125 + int(by - y) * 2, 55, 0xB05, 12)
    return (0, 0, 0, 0)


def sky_pixel(x, y):
    """A looping sky: bands of lighter and deeper blue, with soft clouds that wrap at the edges."""
    light = (1.0 - math.cos(2.0 * math.pi * y / 256.0)) / 2.0
    r, g, b = int(90 + 60 * light), int(150 + 50 * light), 230
    for cx, cy, s in ((60, 50, 1.0), (190, 120, 1.3), (110, 210, 0.9)):
        dx = min(abs(x - cx), 256 - abs(x - cx))
        dy = min(abs(y - cy), 256 - abs(y - cy))
        d = math.hypot(dx / (34 * s), dy / (16 * s))
        if d < 1.0:
            a = min(1.0, (1.0 - d) * 4)
            r, g, b = (int(v + (w - v) * a) for v, w in ((r, 245), (g, 245), (b, 250)))
    return grain(x, y, r, g, b, 0x5C1, 3)


def noise(x, y, seed):
    xi, yi = math.floor(x), math.floor(y)
    fx, fy = x - xi, y - yi
    def v(a, b):
        return (mix(seed ^ mix(((a * 0x9E3779B1) & M) ^ b)) & 0xFFFF) / 65535.0
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    top = v(xi, yi) + (v(xi + 1, yi) - v(xi, yi)) * sx
    bottom = v(xi, yi + 1) + (v(xi + 1, yi + 1) - v(xi, yi + 1)) * sx
    return top + (bottom - top) * sy


def world_cells():
    """Lakes are empty cells (the sky shows through them), shores around them, then sand, grass,
    flowers, rocks and trees."""
    height = [[noise(c / 9.0, r / 9.0, 7) * 0.7 + noise(c / 3.0, r / 3.0, 11) * 0.3 for c in range(WORLD)]
              for r in range(WORLD)]
    lake = lambda r, c: 0 <= r < WORLD and 0 <= c < WORLD and height[r][c] < 0.30
    cells = [[0] * WORLD for _ in range(WORLD)]
    for r in range(WORLD):
        for c in range(WORLD):
            h, n = height[r][c], mix(r * WORLD + c)
            if h < 0.30:
                continue
            if h < 0.36:
                gid = SAND + (n & 1)
                for dr, dc, shore in ((0, -1, SHORE + 1), (0, 1, SHORE), (-1, 0, SHORE + 3), (1, 0, SHORE + 2)):
                    if lake(r + dr, c + dc):
                        gid = shore
                        break
            elif h > 0.78:
                gid = ROCK + (n & 1)
            elif n & 15 == 0:
                gid = FLOWERS + ((n >> 4) & 1)
            elif n & 31 == 9 and h > 0.45:
                gid = TREE
            else:
                gid = GRASS + ((n >> 5) & 3)
            cells[r][c] = gid
    return cells


def path_cells(world):
    """A winding path across the world, two cells wide, wherever there is land."""
    cells = [[0] * WORLD for _ in range(WORLD)]
    for c in range(WORLD):
        r = 64 + int(24.0 * math.sin(c / 11.0))
        for w in (0, 1):
            if world[r + w][c] not in (0, TREE):
                cells[r + w][c] = PATH
    return cells


def data(cells):
    raw = b"".join(struct.pack("<I", gid) for row in cells for gid in row)
    return base64.b64encode(zlib.compress(raw, 9)).decode()


def marker_at(t):
    s = t / 30.0
    return (2048.0 + 1700.0 * math.sin(s * 0.31) + 120.0 * math.sin(s * 1.7),
            2048.0 + 1600.0 * math.sin(s * 0.23 + 1.0) + 90.0 * math.cos(s * 1.3))


def blocks(gid):
    return gid in (0, ROCK, ROCK + 1, TREE)


png("terrain.png", 2 * MARGIN + COLUMNS * CELL + (COLUMNS - 1) * SPACING,
    2 * MARGIN + ROWS * CELL + (ROWS - 1) * SPACING, sheet_pixel)
png("tree.png", 32, 48, tree_pixel)
png("bush.png", 24, 20, bush_pixel)
png("sky.png", 256, 256, sky_pixel)

with open(os.path.join(out, "terrain.tsx"), "w") as f:
    f.write(f'''<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" name="terrain" tilewidth="{CELL}" tileheight="{CELL}" spacing="{SPACING}" margin="{MARGIN}" tilecount="{COLUMNS * ROWS}" columns="{COLUMNS}">
 <image source="terrain.png" width="{2 * MARGIN + COLUMNS * CELL + (COLUMNS - 1) * SPACING}" height="{2 * MARGIN + ROWS * CELL + (ROWS - 1) * SPACING}"/>
 <tile id="{FLOWERS - 1}">
  <animation>
   <frame tileid="{FLOWERS - 1}" duration="600"/>
   <frame tileid="{FLOWERS}" duration="600"/>
  </animation>
 </tile>
</tileset>
''')
with open(os.path.join(out, "props.tsx"), "w") as f:
    f.write('''<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" name="props" tilewidth="32" tileheight="48" tilecount="2" columns="0">
 <grid orientation="orthogonal" width="1" height="1"/>
 <tile id="0">
  <image width="32" height="48" source="tree.png"/>
 </tile>
 <tile id="1">
  <image width="24" height="20" source="bush.png"/>
 </tile>
</tileset>
''')
with open(os.path.join(out, "bush.tx"), "w") as f:
    f.write('''<?xml version="1.0" encoding="UTF-8"?>
<template>
 <tileset firstgid="1" source="props.tsx"/>
 <object name="bush" type="Bush" gid="2" width="24" height="20"/>
</template>
''')

world = world_cells()
path = path_cells(world)
# The player starts on the first open 2 x 2 cells from the centre; the zone reaching 3 cells
# around them reports it entering and leaving.
start = None
for i in range(WORLD * WORLD):
    r, c = (WORLD // 2 + i // WORLD) % (WORLD - 1), (WORLD // 2 + i) % (WORLD - 1)
    if not any(blocks(world[r + k // 2][c + k % 2]) for k in range(4)):
        start = (r, c)
        break
mx, my = marker_at(0)
objects = [
    f'  <object id="1" name="marker" type="Marker" x="{mx - 12:.2f}" y="{my - 12:.2f}" width="24" height="24"/>',
    f'  <object id="2" name="player" type="Player" x="{start[1] * CELL + 6}" y="{start[0] * CELL + 6}" width="20" height="20">\n'
    '   <properties>\n    <property name="speed_x" type="float" value="3"/>\n'
    '    <property name="speed_y" type="float" value="2"/>\n   </properties>\n  </object>',
    f'  <object id="3" name="watch" type="Zone" x="{(start[1] - 3) * CELL}" y="{(start[0] - 3) * CELL}" width="{8 * CELL}" height="{8 * CELL}"/>',
]
# Bushes on grass, from the template: placed by their bottom edge, as the editor does.
next_id = 4
for i in range(600):
    n = mix(i * 7919 + 13)
    r, c = n % WORLD, (n >> 8) % WORLD
    if GRASS <= world[r][c] < FLOWERS and path[r][c] == 0 and len(objects) < 3 + 40:
        objects.append(f'  <object id="{next_id}" template="bush.tx" x="{c * CELL + 4}" y="{(r + 1) * CELL - 4}"/>')
        next_id += 1

with open(os.path.join(out, "world.tmx"), "w") as f:
    f.write(f'''<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" renderorder="right-down" width="{WORLD}" height="{WORLD}" tilewidth="{CELL}" tileheight="{CELL}" infinite="0" backgroundcolor="#203048" nextlayerid="5" nextobjectid="{next_id}">
 <tileset firstgid="1" source="terrain.tsx"/>
 <tileset firstgid="{TREE}" source="props.tsx"/>
 <imagelayer id="1" name="sky" parallaxx="0.5" parallaxy="0.5" repeatx="1" repeaty="1">
  <image source="sky.png" width="256" height="256"/>
 </imagelayer>
 <layer id="2" name="world" width="{WORLD}" height="{WORLD}">
  <data encoding="base64" compression="zlib">
   {data(world)}
  </data>
 </layer>
 <layer id="3" name="path" width="{WORLD}" height="{WORLD}">
  <data encoding="base64" compression="zlib">
   {data(path)}
  </data>
 </layer>
 <objectgroup id="4" name="actors">
{chr(10).join(objects)}
 </objectgroup>
</map>
''')
