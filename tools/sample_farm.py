#!/usr/bin/env python3
"""Writes the sample farm's maps, shapes, foliage type and route.

    python3 tools/sample_farm.py [OUTPUT_FOLDER]     (sample/dataS/farm/ by default)

The scene files "farm.u3m" and "wheat.u3m" beside them are written by hand and name what
this writes. The terrain is 256 x 256 units about the origin, 2 units per height sample:
"height.png" (129 x 129, 16-bit grey, a sample s is s * 16 / 65535 units high) is flat at 0
over the 64 x 64 field in the middle (x and z from -32 to 32) and rises in rolling hills to
12 units at the edges. "grass_weight.png" and "soil_weight.png" (256 x 256, 8-bit grey, one
texel a unit) weigh the two texture layers, soil under the field; "grass.png" and "soil.png"
are their textures, "grass_normal.png" and "soil_normal.png" their normal maps and
"grass_distance.png" and "soil_distance.png" their colours from afar. The density maps are 1024 x 1024 (4 texels a unit), 8 channels stored
as 8-bit grey: "ground" holds 1 (cultivated) over the field, "crops" starts empty (channels
0-1 the type index, wheat's growth state in 2-5). "wheat.xml" is the foliage type of 8
growth states: state 1 is sown seed, states 2 to 8 grow the block shape of "wheat.shapes"
(two crossed quads). "farm.shapes" holds the tractor's 2.4 x 1.6 x 4 body (marked a CPU mesh, since its
collision hull is cooked from it at load) and its wheel.
"farmRoute.lua" is the tractor's route across the field and back, read by the game script
and by the tests. Only zlib and struct, so that the files come back byte for byte.
"""

import math
import os
import sys

from sample_scene import MESH_USAGE_CPU_MESH, SHAPES_VERSION, box, mesh_record, png, png_rows, u32

HEIGHT_SAMPLES = 129
UNITS_PER_SAMPLE = 2.0
HEIGHT_SCALE = 16.0
MAX_HILL = 12.0
FIELD_HALF = 32.0
WEIGHT_SIZE = 256
DENSITY_SIZE = 1024
DENSITY_PER_UNIT = DENSITY_SIZE / (UNITS_PER_SAMPLE * (HEIGHT_SAMPLES - 1))
CULTIVATED = 1
WHEAT_STATES = 8

# Across the field along z = -28, a turn at its east end, and back along z = -20 (x, z).
ROUTE = [(-28, -28), (-16, -28), (-4, -28), (8, -28), (20, -28), (27, -26), (28, -22),
         (20, -20), (8, -20), (-4, -20), (-16, -20), (-28, -20)]


def smoothstep(t):
    t = min(max(t, 0.0), 1.0)
    return t * t * (3.0 - 2.0 * t)


def height_at(x, z):
    """World height: 0 on the field, beyond it rings of rolling ramps up to 12 units at the edges.
    Heights depend only on the distance past the field's square, so rows repeat and pack small."""
    beyond = max(abs(x), abs(z)) - FIELD_HALF
    if beyond <= 0.0:
        return 0.0
    t = min(beyond / (128.0 - FIELD_HALF), 1.0)
    roll = 0.5 + 0.5 * math.sin(beyond / 6.0)
    return MAX_HILL * smoothstep(t) * (1.0 - 0.3 * math.sin(math.pi * t) * roll)


def height_map():
    half = (HEIGHT_SAMPLES - 1) // 2
    rows = []
    for j in range(HEIGHT_SAMPLES):
        row = bytearray()
        for i in range(HEIGHT_SAMPLES):
            h = height_at((i - half) * UNITS_PER_SAMPLE, (j - half) * UNITS_PER_SAMPLE)
            row += int(round(h / HEIGHT_SCALE * 65535)).to_bytes(2, "big")
        rows.append(bytes(row))
    return png_rows(HEIGHT_SAMPLES, HEIGHT_SAMPLES, 1, rows, depth=16, sub_filter=True)


def field_rows(size, inside, outside):
    """Square grey rows: `inside` over the field's texels, `outside` elsewhere."""
    per_unit = size / (UNITS_PER_SAMPLE * (HEIGHT_SAMPLES - 1))
    first = int(size / 2 - FIELD_HALF * per_unit)
    last = int(size / 2 + FIELD_HALF * per_unit)
    out_row = bytes([outside]) * size
    in_row = bytes([outside]) * first + bytes([inside]) * (last - first) + bytes([outside]) * (size - last)
    return [in_row if first <= y < last else out_row for y in range(size)]


def grass(x, y):
    shade = ((x * 7 + y * 13) % 5) * 6
    return (50 + shade, 120 + shade, 40 + shade // 2)


def soil(x, y):
    # Furrows along x, a light crest every 8 texels.
    crest = 30 if y % 8 < 2 else 0
    return (110 + crest, 80 + crest, 55 + crest)


def soil_normal(x, y):
    # The furrows' sides lean toward and away from the crests.
    lean = (0, 40, 0, -40, 0, 0, 0, 0)[y % 8]
    return (128, 128 + lean, 250)


def cylinder(radius, width, sides):
    """A wheel about the x axis: two caps and the tread, counter-clockwise seen from outside."""
    vertices, indices = [], []
    t = (0.0, 1.0, 0.0, 1.0)
    for k in range(sides + 1):
        a = 2 * math.pi * k / sides
        n = (0.0, math.cos(a), math.sin(a))
        for side in (-1, 1):
            vertices.append(((side * width / 2, radius * n[1], radius * n[2]), n, t, (k / sides, (side + 1) / 2)))
    for k in range(sides):
        a, b = 2 * k, 2 * k + 2
        indices += [a, b, b + 1, a, b + 1, a + 1]
    for side in (-1, 1):
        centre = len(vertices)
        n = (float(side), 0.0, 0.0)
        vertices.append(((side * width / 2, 0.0, 0.0), n, t, (0.5, 0.5)))
        for k in range(sides):
            a = 2 * math.pi * k / sides
            vertices.append(((side * width / 2, radius * math.cos(a), radius * math.sin(a)), n, t,
                             (0.5 + 0.5 * math.cos(a), 0.5 + 0.5 * math.sin(a))))
        for k in range(sides):
            p, q = centre + 1 + k, centre + 1 + (k + 1) % sides
            indices += [centre, p, q] if side > 0 else [centre, q, p]
    return vertices, indices


def tractor_body():
    vertices, indices = box()
    scale = (2.4, 1.6, 4.0)
    return [(tuple(p[k] * scale[k] for k in range(3)), n, tg, uv) for p, n, tg, uv in vertices], indices


def farm_shapes():
    # The body is also the tractor's collision hull, cooked at load from its CPU copy.
    records = [mesh_record("tractorBody", 1, *tractor_body(), with_tangents=False, mesh_usage=MESH_USAGE_CPU_MESH),
               mesh_record("wheel", 2, *cylinder(0.5, 0.4, 12), with_tangents=False)]
    return u32(SHAPES_VERSION) + u32(len(records)) + b"".join(records)


def wheat_block():
    """Two crossed upright quads, a unit wide and high, standing on y = 0; both faces drawn."""
    vertices, indices = [], []
    t = (1.0, 0.0, 0.0, 1.0)
    for axis in (0, 2):
        base = len(vertices)
        n = (0.0, 0.0, 1.0) if axis == 0 else (-1.0, 0.0, 0.0)
        for u, v in ((0, 0), (1, 0), (1, 1), (0, 1)):
            p = [0.0, float(v), 0.0]
            p[axis] = u - 0.5
            vertices.append((tuple(p), n, t, (float(u), 1.0 - v)))
        indices += [base, base + 1, base + 2, base, base + 2, base + 3,
                    base, base + 2, base + 1, base, base + 3, base + 2]
    return vertices, indices


def wheat_shapes():
    record = mesh_record("wheatBlock", 1, *wheat_block(), with_tangents=False)
    return u32(SHAPES_VERSION) + u32(1) + record


def wheat_xml():
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<!-- Written by tools/sample_farm.py. Wheat on the crops map: growth state in the 4',
             '     channels after the type index, 1 sown seed, 2 to 8 growing. -->',
             '<foliageType>',
             '    <foliageLayer shapeSource="wheat.u3m" numDensityMapChannels="4" cellSize="8">']
    for state in range(1, WHEAT_STATES + 1):
        if state == 1:
            lines.append('        <foliageState name="sown"/>')
            continue
        height = 0.2 + 0.8 * (state - 2) / (WHEAT_STATES - 2)
        lines += ['        <foliageState name="growth%d" numBlocksPerUnit="2" width="0.5" widthVariance="0.1"'
                  ' height="%.2f"' % (state, height),
                  '                      heightVariance="0.05" horizontalPositionVariance="0.2">',
                  '            <foliageShape>',
                  '                <foliageLod viewDistance="60" blendOutDistance="10" blockShape="0"/>',
                  '            </foliageShape>',
                  '        </foliageState>']
    lines += ['    </foliageLayer>', '</foliageType>', '']
    return "\n".join(lines).encode("ascii")


def route_lua():
    lines = ["-- Written by tools/sample_farm.py: the tractor's route across the field and back,",
             "-- {x, z} in world units.",
             "farmRoute = {"]
    lines += ["    {%d, %d}," % point for point in ROUTE]
    lines += ["}", ""]
    return "\n".join(lines).encode("ascii")


FILES = {
    "height.png": height_map,
    "grass_weight.png": lambda: png_rows(WEIGHT_SIZE, WEIGHT_SIZE, 1, field_rows(WEIGHT_SIZE, 0, 255)),
    "soil_weight.png": lambda: png_rows(WEIGHT_SIZE, WEIGHT_SIZE, 1, field_rows(WEIGHT_SIZE, 255, 0)),
    "grass.png": lambda: png(64, 64, 3, grass),
    "soil.png": lambda: png(64, 64, 3, soil),
    "grass_normal.png": lambda: png(16, 16, 3, lambda x, y: (128, 128, 255)),
    "soil_normal.png": lambda: png(16, 16, 3, soil_normal),
    "grass_distance.png": lambda: png(16, 16, 3, lambda x, y: (62, 132, 46)),
    "soil_distance.png": lambda: png(16, 16, 3, lambda x, y: (118, 88, 62)),
    "ground.png": lambda: png_rows(DENSITY_SIZE, DENSITY_SIZE, 1, field_rows(DENSITY_SIZE, CULTIVATED, 0)),
    "crops.png": lambda: png_rows(DENSITY_SIZE, DENSITY_SIZE, 1, field_rows(DENSITY_SIZE, 0, 0)),
    "farm.shapes": farm_shapes,
    "wheat.shapes": wheat_shapes,
    "wheat.xml": wheat_xml,
    "farmRoute.lua": route_lua,
}


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) > 1 else os.path.join(here, "..", "sample", "dataS", "farm")
    os.makedirs(folder, exist_ok=True)
    for name, make in FILES.items():
        path = os.path.join(folder, name)
        with open(path + ".tmp", "wb") as out:
            out.write(make())
        os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
