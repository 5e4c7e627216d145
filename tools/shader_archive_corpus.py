#!/usr/bin/env python3
"""Writes the seed corpora of the shader-archive fuzz targets: small sound archives
("RAHS", version 7 and 6) and dictionary and code-tree blocks, each followed by a
2-byte output size and an entry that decodes with it."""

import hashlib
import os
import struct
import sys


def u32(value):
    return struct.pack('<I', value)


def block(data, offsets):
    return u32(len(data)) + u32(len(data)) + data + u32(len(offsets)) + b''.join(u32(o) for o in offsets)


def tree(entries):
    bits = 0
    for k, value in enumerate(entries):
        bits |= value << (9 * k)
    return bits.to_bytes((9 * len(entries) + 7) // 8 + 1, 'little')


def blob(payload, layers=()):
    return payload, list(layers)


def archive(stages, programs, layout_sets, version=7, capability=b'', dictionary=None, code_tree=None):
    padded = capability + b'\0' * (-len(capability) % 16)
    head = b'RAHS' + u32(version) + u32(32 + len(padded)) + u32(len(layout_sets)) + u32(len(stages)) + u32(len(programs))
    flags = bytes([dictionary is not None, code_tree is not None])
    head += (u32(0) + flags + b'\0\0') if version == 7 else (flags + b'\0' * 6)
    tables = b''
    data = b''
    for payload, layers in layout_sets:
        tables += u32(len(payload)) + u32(len(layers)) + hashlib.md5(u32(0)).digest()
        data += payload + b''.join(bytes([t]) + u32(s) for t, s in layers)
    for (payload, layers), plain, names in stages:
        tables += u32(len(payload)) + u32(len(layers)) + u32(1) + hashlib.md5(plain).digest() + u32(len(names))
        data += payload + b''.join(bytes([t]) + u32(s) for t, s in layers)
        data += hashlib.md5(plain[2:-1] + u32(plain[0])).digest()
        data += b''.join(bytes([stage, len(name)]) + name for stage, name in names)
    for vertex, fragment, layout_set, ids in programs:
        tables += u32(vertex) + u32(fragment) + u32(layout_set) + u32(len(ids))
        data += b''.join(bytes([len(i)]) + i for i in ids)
    if dictionary is not None:
        data += dictionary
    if code_tree is not None:
        data += code_tree
    return head + padded + tables + data


def main(root):
    vertex = b'\0\0void main_vp() {}\0'
    fragment = b'\1\0AA\0'
    empty_set = [blob(b'\0')]
    raw = [(blob(vertex), vertex, [(0, b'p')]), (blob(fragment), fragment, [(1, b'p')])]
    dict_data = b'xxvoid main_vp() {}'
    dict_stream = b'\x81\0\0\x0d\x01\0\x80\0'
    frag_tree = tree([256, 257, ord('A'), 0, 1])
    coded = [(blob(dict_stream, [(1, len(vertex))]), vertex, [(0, b'p'), (0, b'q')]),
             (blob(b'\x4c', [(2, len(fragment))]), fragment, [(1, b'p'), (1, b'q')])]
    corpora = {
        'shader_archive_fuzz': {
            'empty': archive([], [], []),
            'raw_stages': archive(raw, [(0, 1, 0, [b'p', b'other'])], empty_set, capability=b'abc'),
            'version6': archive(raw, [(0, 1, 0, [b'p'])], empty_set, version=6),
            'coded_stages': archive(coded, [(0, 1, 0, [b'p', b'q'])], empty_set,
                                    dictionary=block(dict_data, [0, 2]), code_tree=block(frag_tree, [0])),
        },
        'shader_dictionary_fuzz': {
            'references': block(dict_data, [0, 2]) + struct.pack('<H', len(vertex)) + dict_stream,
            'literals': block(b'', []) + struct.pack('<H', 3) + b'\x82abc',
        },
        'symbol_code_table_fuzz': {
            'one_context': block(tree([256, ord('a'), ord('b')]), [0]) + struct.pack('<H', 2) + b'\x40',
            'deeper': block(frag_tree, [0]) + struct.pack('<H', len(fragment)) + b'\x4c',
            'two_contexts': block(tree([256, ord('b'), ord('c')]) + tree([ord('z')]), [0, 5]) +
                            struct.pack('<H', 4) + b'\x40',
        },
    }
    for target, files in corpora.items():
        os.makedirs(os.path.join(root, target), exist_ok=True)
        for name, content in files.items():
            with open(os.path.join(root, target, name), 'wb') as out:
                out.write(content)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'fuzz', 'corpus'))
