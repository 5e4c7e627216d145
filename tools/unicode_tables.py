#!/usr/bin/env python3
"""Writes the engine's Unicode tables from the Unicode Character Database.

    python3 tools/unicode_tables.py [UCD folder, default /usr/share/unicode]

The folder is the one of Debian's unicode-data package (any version from 6.1 on):
UnicodeData.txt and DerivedAge.txt are read. Written, beside the code that uses them:

  base/string/StringUtilCaseTables.inc  upper- and lower-case tables: the simple one-to-one
                                        mappings of Unicode 6.1 for code points up to U+FFFF
  base/string/TextFilterIgnorable.inc   the code points the text filter lets stand between
                                        the letters of a word

A newer database is cut back to 6.1 through the age of both sides of a mapping: the case
mappings of every code point of 6.1 stayed the same up to 6.3, and later versions only
added characters and mappings to them. The script checks the result against the block
counts the engine was designed with and refuses to write anything else.
"""

import os
import sys

VERSION = (6, 1)
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Entries per block of 256 code points: (upper table, lower table); absent blocks are empty.
EXPECTED_BLOCKS = {
    0x0000: (58, 56), 0x0100: (115, 131), 0x0200: (63, 39), 0x0300: (64, 56),
    0x0400: (124, 124), 0x0500: (58, 58), 0x1000: (0, 40), 0x1D00: (2, 0),
    0x1E00: (124, 124), 0x1F00: (97, 96), 0x2100: (18, 21), 0x2400: (26, 26),
    0x2C00: (108, 115), 0x2D00: (40, 0), 0xA600: (35, 35), 0xA700: (53, 56),
    0xFF00: (26, 26),
}
EXPECTED_TOTALS = (1011, 1003)

# Space and ASCII punctuation except the grave accent, and a few symbols of user text.
IGNORABLE = (list(range(0x20, 0x30)) + list(range(0x3A, 0x41)) + list(range(0x5B, 0x60)) +
             list(range(0x7B, 0x7F)) +
             [0xA3, 0xA6, 0xA9, 0xB0, 0xB5, 0xB6, 0xBA, 0xBC, 0xBD, 0x2022, 0x20AC, 0x2219])


def read_ages(path):
    ages = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            points, age = (part.strip() for part in line.split(";"))
            first, _, last = points.partition("..")
            major, minor = age.split(".")
            for cp in range(int(first, 16), int(last or first, 16) + 1):
                ages[cp] = (int(major), int(minor))
    return ages


def read_characters(path):
    """(code point, name, simple upper, simple lower) for every listed code point."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            upper = int(fields[12], 16) if fields[12] else None
            lower = int(fields[13], 16) if fields[13] else None
            rows.append((int(fields[0], 16), fields[1], upper, lower))
    return rows


def case_table(rows, ages, column):
    def known(cp):
        return cp <= 0xFFFF and ages.get(cp, (99, 0)) <= VERSION

    table = []
    for row in rows:
        cp, mapped = row[0], row[column]
        if mapped is not None and mapped != cp and known(cp) and known(mapped):
            table.append((cp, mapped))
    table.sort()
    return table


def check(upper, lower):
    problems = []
    for index, (name, table) in enumerate((("upper", upper), ("lower", lower))):
        if len(table) != EXPECTED_TOTALS[index]:
            problems.append(f"{name} table has {len(table)} pairs, expected {EXPECTED_TOTALS[index]}")
        blocks = {}
        for cp, _ in table:
            blocks[cp & 0xFF00] = blocks.get(cp & 0xFF00, 0) + 1
        for block in sorted(set(blocks) | set(EXPECTED_BLOCKS)):
            want = EXPECTED_BLOCKS.get(block, (0, 0))[index]
            if blocks.get(block, 0) != want:
                problems.append(f"{name} table block U+{block:04X}: {blocks.get(block, 0)}, expected {want}")
        if any(cp < 0x80 <= mapped for cp, mapped in table):
            problems.append(f"{name} table maps ASCII outside ASCII")
    return problems


def format_table(name, table):
    lines = [f"constexpr uint16_t {name}[][2] = {{"]
    for i in range(0, len(table), 5):
        lines.append("    " + " ".join(f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in table[i:i + 5]))
    lines.append("};")
    return "\n".join(lines)


def write(path, text):
    with open(os.path.join(ROOT, path), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print("wrote", path)


def main():
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    ages = read_ages(os.path.join(ucd, "DerivedAge.txt"))
    rows = read_characters(os.path.join(ucd, "UnicodeData.txt"))
    upper = case_table(rows, ages, 2)
    lower = case_table(rows, ages, 3)
    problems = check(upper, lower)
    if problems:
        sys.exit("unicode_tables.py: " + "\n".join(problems))

    header = ("// Written by tools/unicode_tables.py from the Unicode Character Database; do not edit.\n")
    write("base/string/StringUtilCaseTables.inc", header +
          "// Simple (one-to-one) case mappings of Unicode 6.1 for code points up to U+FFFF,\n"
          "// pairs (code point, mapped code point) sorted by code point, identities left out.\n\n" +
          format_table("UpperCaseTable", upper) + "\n\n" + format_table("LowerCaseTable", lower) + "\n")

    names = {row[0]: row[1] for row in rows}
    body = "\n".join(f"    0x{cp:04X}, // {names[cp]}" for cp in IGNORABLE)
    write("base/string/TextFilterIgnorable.inc", header +
          "// Code points that may stand between the letters of a blocked word.\n\n"
          "constexpr uint32_t IgnorableCodePoints[] = {\n" + body + "\n};\n")


if __name__ == "__main__":
    main()
