#!/usr/bin/env python3
"""A reader and writer of BDM and brle density-map files, from their format tables alone.

Texel arrays travel as raw files of little-endian u16 values in row-major order.

    density_map_files.py read-bdm FILE NUM_CHANNELS OUT.raw      prints the side
    density_map_files.py read-brle FILE NUM_CHANNELS OUT.raw     prints width height
    density_map_files.py write-bdm FILE SIDE NUM_CHANNELS FIRSTS IN.raw   (FIRSTS: "4,8" or "-")
    density_map_files.py write-brle FILE WIDTH HEIGHT NUM_CHANNELS IN.raw
    density_map_files.py seeds FOLDER                            the fuzz targets' seeds
"""
import struct
import sys

BDM_MAGIC = b"!MDF"
BRLE_MAGIC = b"BRLE"


def ranges_of(num_channels, firsts):
    starts = [0] + list(firsts)
    ends = list(firsts) + [num_channels]
    return list(zip(starts, ends))


def pack_entries(entries, bits):
    out = bytearray(128 * bits)
    for i, e in enumerate(entries):
        for b in range(bits):
            if (e >> b) & 1:
                p = i * bits + b
                out[p >> 3] |= 1 << (p & 7)
    return bytes(out)


def unpack_entries(data, bits):
    entries = []
    for i in range(1024):
        v = 0
        for b in range(bits):
            p = i * bits + b
            v |= ((data[p >> 3] >> (p & 7)) & 1) << b
        entries.append(v)
    return entries


def write_bdm(side, num_channels, firsts, texels, force_raw=False):
    shift = (side // 32).bit_length() - 1
    out = bytearray(BDM_MAGIC)
    out += bytes([shift, 5, 2, num_channels, len(firsts) + 1]) + bytes(firsts)
    per_row = side // 32
    for p in range(per_row * per_row):
        x0, y0 = (p % per_row) * 32, (p // per_row) * 32
        for first, end in ranges_of(num_channels, firsts):
            bits = end - first
            mask = (1 << bits) - 1
            values = [(texels[(y0 + (i >> 5)) * side + x0 + (i & 31)] >> first) & mask for i in range(1024)]
            palette = []
            for v in values:
                if v not in palette:
                    palette.append(v)
            index_bits = {1: 0, 2: 1, 3: 2, 4: 2}.get(len(palette), bits)
            if force_raw or index_bits >= bits:
                out += bytes([bits, 0]) + pack_entries(values, bits)
            else:
                out += bytes([index_bits, len(palette)])
                for v in palette:
                    out += struct.pack("<H", v)
                if index_bits:
                    out += pack_entries([palette.index(v) for v in values], index_bits)
    return bytes(out)


def read_bdm(data, num_channels):
    if data[:4] != BDM_MAGIC or data[5] != 5 or data[6] > 2 or data[7] != num_channels:
        raise ValueError("bad BDM header")
    m = data[8]
    firsts = list(data[9:8 + m])
    at = 8 + m
    side = 32 << data[4]
    texels = [0] * (side * side)
    per_row = side // 32
    for p in range(per_row * per_row):
        x0, y0 = (p % per_row) * 32, (p // per_row) * 32
        for first, end in ranges_of(num_channels, firsts):
            bits, count = data[at], data[at + 1]
            at += 2
            palette = [struct.unpack_from("<H", data, at + 2 * k)[0] for k in range(count)]
            at += 2 * count
            entries = unpack_entries(data[at:at + 128 * bits], bits) if bits else [0] * 1024
            at += 128 * bits
            raw = bits == end - first
            for i, e in enumerate(entries):
                texels[(y0 + (i >> 5)) * side + x0 + (i & 31)] |= (e if raw else palette[e]) << first
    if at != len(data):
        raise ValueError("BDM length %d, records end at %d" % (len(data), at))
    return side, texels


def write_brle(width, height, num_channels, texels):
    two = num_channels > 8
    largest = 0xFFFF if two else 0xFF
    codes = []
    values = [t & ((1 << num_channels) - 1) for t in texels]
    j, n = 0, len(values)
    previous = None
    while j < n:
        v = values[j]
        codes.append(v)
        j += 1
        if v != previous:
            previous = v
            continue
        while True:
            count = 0
            while j < n and count < largest and values[j] == v:
                count += 1
                j += 1
            codes.append(count)
            if count != largest:
                break
        previous = None
    run = b"".join(struct.pack("<H" if two else "<B", c) for c in codes)
    header = BRLE_MAGIC + bytes([1]) + struct.pack("<IIII", width, height, 2 if two else 1, len(run))
    return header + run


def read_brle(data, num_channels):
    if data[:4] != BRLE_MAGIC or data[4] != 1:
        raise ValueError("bad brle header")
    width, height, width_bytes, length = struct.unpack_from("<IIII", data, 5)
    fmt = "<H" if width_bytes == 2 else "<B"
    run = data[21:21 + length]
    codes = [struct.unpack_from(fmt, run, k)[0] for k in range(0, len(run) - width_bytes + 1, width_bytes)]
    largest = 0xFFFF if width_bytes == 2 else 0xFF
    mask = (1 << num_channels) - 1
    out = []
    previous = None
    k = 0
    while k < len(codes):
        v = codes[k]
        k += 1
        out.append(v & mask)
        if v == previous:
            count = 0
            while k < len(codes):
                part = codes[k]
                k += 1
                count += part
                if part != largest:
                    break
            out += [v & mask] * count
            previous = None
        else:
            previous = v
    out = (out + [0] * (width * height))[:width * height]
    return width, height, out


def read_raw(path):
    data = open(path, "rb").read()
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


def write_raw(path, texels):
    open(path, "wb").write(struct.pack("<%dH" % len(texels), *texels))


def pattern(side, num_channels, seed):
    """Chunks in turn uniform, of two values, of four, and noise."""
    mask = (1 << num_channels) - 1
    state = seed * 2654435761 & 0xFFFFFFFF

    def rnd():
        nonlocal state
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        return state >> 8

    palette = [rnd() & mask for _ in range(4)]
    texels = []
    per_row = side // 32
    for y in range(side):
        for x in range(side):
            kind = ((y >> 5) * per_row + (x >> 5)) % 4
            texels.append([palette[0], palette[rnd() % 2], palette[rnd() % 4], rnd() & mask][kind])
    return texels


def seeds(folder):
    # The first two bytes choose the map: channels - 1 and storage (bit 4), then a mask of
    # the channels that start a compression range.
    def layout(num_channels, firsts, bit_vector=False):
        mask = 0
        for f in firsts:
            mask |= 1 << f
        return bytes([(num_channels - 1) | (0x10 if bit_vector else 0), mask & 0xFF, mask >> 8])

    def put(name, data):
        open(folder + "/" + name, "wb").write(data)

    put("uniform.bdm", layout(8, []) + write_bdm(64, 8, [], [5] * 4096))
    put("palette_and_raw.bdm", layout(12, [4, 8]) + write_bdm(64, 12, [4, 8], pattern(64, 12, 1)))
    put("raw.bdm", layout(3, [1]) + write_bdm(32, 3, [1], pattern(32, 3, 2), force_raw=True))
    # Written with ranges at 0 and 4, read into 0, 3 and 6: converted.
    put("converting.bdm", layout(8, [3, 6]) + write_bdm(64, 8, [4], pattern(64, 8, 3)))
    put("one_byte.brle", layout(4, [], True) + write_brle(40, 24, 4, pattern(64, 4, 4)[:960]))
    put("two_byte.brle", layout(12, [], True) + write_brle(33, 17, 12, pattern(64, 12, 5)[:561]))
    put("chunked.brle", layout(6, [2]) + write_brle(64, 40, 6, pattern(64, 6, 6)[:2560]))


def main(argv):
    command = argv[1]
    if command == "read-bdm":
        side, texels = read_bdm(open(argv[2], "rb").read(), int(argv[3]))
        write_raw(argv[4], texels)
        print(side)
    elif command == "read-brle":
        width, height, texels = read_brle(open(argv[2], "rb").read(), int(argv[3]))
        write_raw(argv[4], texels)
        print(width, height)
    elif command == "write-bdm":
        firsts = [] if argv[5] == "-" else [int(f) for f in argv[5].split(",")]
        open(argv[2], "wb").write(write_bdm(int(argv[3]), int(argv[4]), firsts, read_raw(argv[6])))
    elif command == "write-brle":
        open(argv[2], "wb").write(write_brle(int(argv[3]), int(argv[4]), int(argv[5]), read_raw(argv[6])))
    elif command == "seeds":
        seeds(argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
