#!/usr/bin/env python3
"""Writes the sample game's engine font: sample/shared/font/defaultFont.font and .png.

    python3 tools/default_font.py [OUTPUT_FOLDER]

The ".font" glyph file holds the printable ASCII characters 32 to 126 in the engine's own
layout (little-endian; font size, fixed advance, glyph count, then 28-byte glyph records
of code point, regular and bold metrics, sorted by code point). The texture is a 160 x 96
grey-scale PNG with one 10 x 16 cell per character in rows of 16; each glyph is drawn as
its cell's box outline, a stand-in until a real glyph atlas is drawn.
"""
import os
import struct
import sys
import zlib

FONT_SIZE = 16.0
FIXED_ADVANCE = 9.0
FIRST, LAST = 32, 126
COLUMNS, CELL_W, CELL_H = 16, 10, 16
GLYPH_W, GLYPH_H = 8, 12
TEX_W = COLUMNS * CELL_W
TEX_H = ((LAST - FIRST + 1 + COLUMNS - 1) // COLUMNS) * CELL_H


def metrics(x, y, width, height, advance):
    # x, y (int16), width, height (uint8), x offset, y offset (int8), advance (float32)
    return struct.pack('<hhBBbbf', x, y, width, height, 1, GLYPH_H, advance)


def glyph_file():
    glyphs = []
    for i, cp in enumerate(range(FIRST, LAST + 1)):
        x, y = (i % COLUMNS) * CELL_W, (i // COLUMNS) * CELL_H
        width = 0 if cp == 32 else GLYPH_W
        glyphs.append(struct.pack('<I', cp) + metrics(x, y, width, GLYPH_H, FIXED_ADVANCE)
                      + metrics(x, y, width, GLYPH_H, FIXED_ADVANCE + 1.0))
    return struct.pack('<ffI', FONT_SIZE, FIXED_ADVANCE, len(glyphs)) + b''.join(glyphs)


def texture_png():
    pixels = bytearray(TEX_W * TEX_H)
    for i, cp in enumerate(range(FIRST + 1, LAST + 1), start=1):
        x0, y0 = (i % COLUMNS) * CELL_W, (i // COLUMNS) * CELL_H
        for dy in range(GLYPH_H):
            for dx in range(GLYPH_W):
                if dx in (0, GLYPH_W - 1) or dy in (0, GLYPH_H - 1):
                    pixels[(y0 + dy) * TEX_W + x0 + dx] = 255
    rows = b''.join(b'\0' + bytes(pixels[y * TEX_W:(y + 1) * TEX_W]) for y in range(TEX_H))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', TEX_W, TEX_H, 8, 0, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'sample', 'shared', 'font')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'defaultFont.font'), 'wb') as f:
        f.write(glyph_file())
    with open(os.path.join(folder, 'defaultFont.png'), 'wb') as f:
        f.write(texture_png())


if __name__ == '__main__':
    main()
