#!/usr/bin/env python3
"""Writes the default environment map "default_env.dds": a cube of six 8 x 8 faces, each with
its full mip chain (8, 4, 2, 1), every texel the same bluish grey (128, 128, 160), stored as
uncompressed 24-bit RGB.

    python3 tools/default_env.py [OUTPUT_FILE]     (sample/shared/default_env.dds by default)

The materials sample their "envMap" as a cube, so the map the engine binds when a scene has
none must be one. Only struct, so that the committed file comes back byte for byte.
"""

import os
import struct
import sys

SIZE = 8
LEVELS = 4
COLOUR_BGR = bytes((160, 128, 128))

FLAGS_CAPS = 0x1
FLAGS_HEIGHT = 0x2
FLAGS_WIDTH = 0x4
FLAGS_PITCH = 0x8
FLAGS_PIXEL_FORMAT = 0x1000
FLAGS_MIPMAP_COUNT = 0x20000
PIXEL_FORMAT_RGB = 0x40
CAPS_COMPLEX = 0x8
CAPS_TEXTURE = 0x1000
CAPS_MIPMAP = 0x400000
CAPS2_CUBE_MAP_ALL_FACES = 0xFE00  # the cube flag and all six faces


def write(path):
    header = struct.pack(
        "<4s7I44x8I4I4x",
        b"DDS ",
        124,
        FLAGS_CAPS | FLAGS_HEIGHT | FLAGS_WIDTH | FLAGS_PITCH | FLAGS_PIXEL_FORMAT | FLAGS_MIPMAP_COUNT,
        SIZE,
        SIZE,
        SIZE * 3,
        0,
        LEVELS,
        32,
        PIXEL_FORMAT_RGB,
        0,
        24,
        0xFF0000,
        0x00FF00,
        0x0000FF,
        0,
        CAPS_COMPLEX | CAPS_TEXTURE | CAPS_MIPMAP,
        CAPS2_CUBE_MAP_ALL_FACES,
        0,
        0,
    )
    assert len(header) == 128
    face = b"".join(COLOUR_BGR * (SIZE >> level) * (SIZE >> level) for level in range(LEVELS))
    with open(path + ".tmp", "wb") as out:
        out.write(header + face * 6)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "sample", "shared", "default_env.dds"))
