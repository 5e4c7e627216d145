#!/usr/bin/env python3
"""Writes the text filter's two blocked-word lists, scrambled, into base/string/TextFilterWords.inc.

    python3 tools/text_filter_words.py FOLDER

FOLDER holds the per-language JSON lists of the npm package naughty-words 1.2.0 (the
"List of Dirty, Naughty, Obscene and Otherwise Bad Words", CC BY 4.0), for example
unpacked from `npm pack naughty-words@1.2.0`.

First list: the English words, the one list every filtered text gets. Second list: the
words of the other game languages written in alphabetic scripts, in the order of the
game's language table, each word once. The Chinese, Japanese and Korean lists are left
out: substring search without word boundaries finds their one- and two-character entries
in ordinary text. Words keep their spelling, so the few with upper-case ASCII letters
never match the lower-cased text.

Each list is one block of NUL-terminated UTF-8 words, XOR-ed with a repeating 7-byte key
that restarts at each block's first byte, so that the words do not show in the program's
bytes.
"""

import json
import os
import sys

FIRST_LANGUAGES = ["en"]
SECOND_LANGUAGES = ["de", "pl", "cs", "fr", "es", "ru", "it", "pt", "hu", "nl", "tr"]
# Syllables that plain substring search would find in nearly every text.
LEFT_OUT = {"am", "cu"}
KEY = bytes([0x5A, 0xC3, 0x17, 0x8E, 0x39, 0xF1, 0x64])
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_words(folder, languages):
    words, seen = [], set()
    for language in languages:
        with open(os.path.join(folder, language + ".json"), encoding="utf-8") as f:
            for word in json.load(f):
                word = word.strip()
                if word and word not in seen and word not in LEFT_OUT:
                    seen.add(word)
                    words.append(word)
    return words


def scramble(words):
    block = b"".join(word.encode("utf-8") + b"\0" for word in words)
    return bytes(b ^ KEY[i % len(KEY)] for i, b in enumerate(block))


def format_block(name, block):
    lines = [f"constexpr uint8_t {name}[] = {{"]
    for i in range(0, len(block), 16):
        lines.append("    " + " ".join(f"0x{b:02X}," for b in block[i:i + 16]))
    lines.append("};")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    first = read_words(sys.argv[1], FIRST_LANGUAGES)
    second = read_words(sys.argv[1], SECOND_LANGUAGES)
    for words in (first, second):
        if any("\0" in w for w in words):
            sys.exit("text_filter_words.py: a word holds a NUL byte")
    key = ", ".join(f"0x{b:02X}" for b in KEY)
    text = ("// Written by tools/text_filter_words.py; do not edit.\n"
            "// Words from the \"List of Dirty, Naughty, Obscene and Otherwise Bad Words\" (CC BY 4.0),\n"
            "// NUL-terminated and XOR-ed with WordKey repeating from each block's first byte.\n\n"
            f"constexpr uint8_t WordKey[{len(KEY)}] = {{{key}}};\n\n"
            f"constexpr uint32_t FirstListCount = {len(first)};\n"
            f"constexpr uint32_t SecondListCount = {len(second)};\n\n" +
            format_block("FirstListBlock", scramble(first)) + "\n\n" +
            format_block("SecondListBlock", scramble(second)) + "\n")
    path = "base/string/TextFilterWords.inc"
    with open(os.path.join(ROOT, path), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(f"wrote {path}: {len(first)} + {len(second)} words")


if __name__ == "__main__":
    main()
