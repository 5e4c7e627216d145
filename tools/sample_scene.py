#!/usr/bin/env python3
"""Writes the sample scene's binary shapes file and its PNG textures.

    python3 tools/sample_scene.py [OUTPUT_FOLDER]     (sample/dataS/scenes/ by default)

The scene file "sample.u3m" beside them is written by hand and names what this writes:
shape 1 the 20 x 20 ground (2 triangles), shapes 2 and 3 a unit box of 12 triangles (3 with
tangents, for the normal-mapped box), "checker.png" (64 x 64), "bumps.png" (the box's
normal map, 64 x 64) and "logo.png" (32 x 32, with alpha). Only zlib and struct, so that the
committed files come back byte for byte on any machine with Python.
"""

import os
import struct
import sys
import zlib

SHAPES_VERSION = 6
RECORD_INDEXED_TRIANGLE_SET = 1
FORMAT_NORMALS = 0x1
FORMAT_TEXCOORDS0 = 0x2
FORMAT_TANGENTS = 0x80
# Mesh-usage flags sit above the vertex-format mask; 0x100 keeps a set's CPU copy.
MESH_USAGE_SHIFT = 16
MESH_USAGE_CPU_MESH = 0x100


def u32(value):
    return struct.pack("<I", value)


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


def padded_name(name):
    data = name.encode("ascii")
    return u32(len(data)) + data + b"\0" * ((4 - len(data) % 4) % 4)


def mesh_record(name, shape_id, vertices, indices, with_tangents, mesh_usage=0):
    """A triangle-set record: vertices are (position, normal, tangent, uv) tuples."""
    fmt = FORMAT_NORMALS | FORMAT_TEXCOORDS0 | (FORMAT_TANGENTS if with_tangents else 0)
    fmt |= mesh_usage << MESH_USAGE_SHIFT
    lows = [min(v[0][k] for v in vertices) for k in range(3)]
    highs = [max(v[0][k] for v in vertices) for k in range(3)]
    center = [(lo + hi) / 2 for lo, hi in zip(lows, highs)]
    radius = sum(((hi - lo) / 2) ** 2 for lo, hi in zip(lows, highs)) ** 0.5
    body = padded_name(name) + u32(shape_id) + floats(*center, radius)
    body += u32(len(indices)) + u32(1) + u32(len(vertices)) + u32(fmt)
    # One subset over everything; its texture-coordinate density of 1 texel per unit.
    body += u32(0) + u32(len(vertices)) + u32(0) + u32(len(indices)) + floats(1.0)
    body += struct.pack("<%dH" % len(indices), *indices)
    if len(indices) % 2:
        body += b"\0\0"
    for v in vertices:
        body += floats(*v[0])
    for v in vertices:
        body += floats(*v[1])
    if with_tangents:
        for v in vertices:
            body += floats(*v[2])
    for v in vertices:
        body += floats(*v[3])
    body += u32(0)  # no attachments
    return u32(RECORD_INDEXED_TRIANGLE_SET) + u32(len(body)) + body


def ground(size):
    h = size / 2
    n, t = (0.0, 1.0, 0.0), (1.0, 0.0, 0.0, 1.0)
    vertices = [((-h, 0.0, -h), n, t, (0.0, 0.0)), ((h, 0.0, -h), n, t, (1.0, 0.0)),
                ((h, 0.0, h), n, t, (1.0, 1.0)), ((-h, 0.0, h), n, t, (0.0, 1.0))]
    # Counter-clockwise seen from above.
    return vertices, [0, 2, 1, 0, 3, 2]


def box():
    """A unit cube about the origin: four corners per face so each face has its own normal."""
    vertices, indices = [], []
    # Normal, then the face's u and v axes (u x v = normal).
    faces = [((1, 0, 0), (0, 0, -1), (0, 1, 0)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
    for normal, u, v in faces:
        base = len(vertices)
        for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = tuple(0.5 * (normal[k] + su * u[k] + sv * v[k]) for k in range(3))
            vertices.append((p, tuple(float(c) for c in normal), (float(u[0]), float(u[1]), float(u[2]), 1.0),
                             ((su + 1) / 2, (1 - sv) / 2)))
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    return vertices, indices


def shapes_file():
    records = [mesh_record("ground", 1, *ground(20.0), with_tangents=False),
               mesh_record("box", 2, *box(), with_tangents=False),
               mesh_record("boxNormalMapped", 3, *box(), with_tangents=True)]
    return u32(SHAPES_VERSION) + u32(len(records)) + b"".join(records)


def png_rows(width, height, channels, rows, depth=8, sub_filter=False):
    """A PNG of 8- or 16-bit grey (1), RGB (3) or RGBA (4) pixels from its packed rows (bytes each).
    The Sub filter (each byte less the one a pixel to its left) packs smooth pictures tighter."""
    def chunk(kind, data):
        return u32be(len(data)) + kind + data + u32be(zlib.crc32(kind + data) & 0xffffffff)

    def u32be(value):
        return struct.pack(">I", value)

    colour_type = {1: 0, 3: 2, 4: 6}[channels]
    step = channels * depth // 8

    def filtered(row):
        if not sub_filter:
            return b"\0" + row
        return b"\1" + bytes((row[i] - (row[i - step] if i >= step else 0)) & 0xff for i in range(len(row)))

    data = b"".join(filtered(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(data, 9)) +
            chunk(b"IEND", b""))


def png(width, height, channels, pixel):
    """A PNG of 8-bit RGB (3) or RGBA (4) pixels, pixel(x, y) giving a tuple per pixel."""
    rows = (bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))
    return png_rows(width, height, channels, rows)


def checker(x, y):
    return (200, 200, 190) if (x // 8 + y // 8) % 2 == 0 else (70, 110, 60)


def bumps(x, y):
    # Tangent-space normals of a raised ring per 16-texel tile: x and y leaning out of the ring.
    cx, cy = x % 16 - 7.5, y % 16 - 7.5
    r = (cx * cx + cy * cy) ** 0.5
    lean = 0.5 if 3.0 <= r <= 6.0 else 0.0
    nx, ny = (cx / r * lean, cy / r * lean) if r > 0 else (0.0, 0.0)
    nz = (1.0 - nx * nx - ny * ny) ** 0.5
    return tuple(int(round((c * 0.5 + 0.5) * 255)) for c in (nx, ny, nz))


def logo(x, y):
    # A ring in the engine's orange on a clear background.
    cx, cy = x - 15.5, y - 15.5
    inside = 9.0 <= (cx * cx + cy * cy) ** 0.5 <= 14.0
    return (240, 140, 30, 255) if inside else (0, 0, 0, 0)


FILES = {
    "sample.shapes": shapes_file,
    "checker.png": lambda: png(64, 64, 3, checker),
    "bumps.png": lambda: png(64, 64, 3, bumps),
    "logo.png": lambda: png(32, 32, 4, logo),
}


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) > 1 else os.path.join(here, "..", "sample", "dataS", "scenes")
    os.makedirs(folder, exist_ok=True)
    for name, make in FILES.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
