#!/usr/bin/env python3
"""A model of the density-map parallelogram scan in 32-bit floats: every operation is
rounded to a float through struct, in the order the scan evaluates it.

Input lines: width height mode sx sy wx wy hx hy (floats as hexadecimal, float.hex).
Output lines: firstRow endRow firstColumn endColumn, then each row's first and end column.
"""
import math
import struct
import sys

OFFSETS = [(0.0, 0.0), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)]
INT_MIN, INT_MAX = -2147483648, 2147483647


def f(x):
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def add(a, b):
    return f(a + b)


def sub(a, b):
    return f(a - b)


def mul(a, b):
    if (a == 0 and math.isinf(b)) or (b == 0 and math.isinf(a)):
        return math.nan
    return f(a * b)


def div(a, b):
    return f(a / b)


def floor_sat(v):
    if math.isnan(v) or v <= -2147483648.0:
        return INT_MIN
    if v >= 2147483647.0:
        return INT_MAX
    return math.floor(v)


def clamp_first(v, limit):
    n = floor_sat(v)
    return 0 if n < 0 else min(n, limit)


def clamp_end(v, limit):
    n = floor_sat(v) + 1
    return 0 if n < 0 else min(n, limit)


def raise_lower(v, lo, hi):
    if v < lo:
        v = lo
    if v > hi:
        v = hi
    return v


def slope(dx, dy):
    if abs(dy) <= f(0.0001):
        return 10000.0 if dx >= 0 else -10000.0
    return div(dx, dy)


def scan(width, height, mode, sx, sy, wx, wy, hx, hy):
    lo, hi = OFFSETS[mode] if mode < 4 else OFFSETS[0]
    x1 = add(sx, wx)
    y1 = add(sy, wy)
    X = [sx, x1, add(x1, hx), add(sx, hx)]
    Y = [sy, y1, add(y1, hy), add(sy, hy)]
    if not all(math.isfinite(v) for v in X + Y):
        return [0, 0, 0, 0]
    top = 0
    for k in (1, 2, 3):
        if Y[k] < Y[top]:
            top = k
    bottom = (top + 2) % 4
    nxt, prv = (top + 1) % 4, (top + 3) % 4
    cross = sub(mul(sub(Y[nxt], Y[top]), sub(X[prv], X[top])), mul(sub(X[nxt], X[top]), sub(Y[prv], Y[top])))
    right, left = (prv, nxt) if cross > 0 else (nxt, prv)
    rs = slope(sub(X[right], X[top]), sub(Y[right], Y[top]))
    ls = slope(sub(X[left], X[top]), sub(Y[left], Y[top]))
    first_row = clamp_first(add(Y[top], lo), height)
    end_row = clamp_end(add(Y[bottom], hi), height)
    leftmost = 0
    for k in (1, 2, 3):
        if X[k] < X[leftmost]:
            leftmost = k
    out = [first_row, end_row, clamp_first(add(X[leftmost], lo), width),
           clamp_end(add(X[(leftmost + 2) % 4], hi), width)]
    for row in range(first_row, end_row):
        r = float(row)
        if Y[left] > r:
            s = ls
            if s >= 0:
                lv = raise_lower(add(X[top], mul(s, sub(sub(r, Y[top]), hi))), X[top], X[left])
            else:
                lv = raise_lower(add(X[top], mul(s, add(sub(sub(r, Y[top]), lo), 1.0))), X[left], X[top])
        else:
            s = rs
            if s >= 0:
                lv = raise_lower(add(X[left], mul(s, sub(sub(r, Y[left]), hi))), X[left], X[bottom])
            else:
                lv = raise_lower(add(X[left], mul(s, add(sub(sub(r, Y[left]), lo), 1.0))), X[bottom], X[left])
        if Y[right] > r:
            s = rs
            if s >= 0:
                rv = raise_lower(add(X[top], mul(s, add(sub(sub(r, Y[top]), lo), 1.0))), X[top], X[right])
            else:
                rv = raise_lower(add(X[top], mul(s, sub(sub(r, Y[top]), hi))), X[right], X[top])
        else:
            s = ls
            if s >= 0:
                rv = raise_lower(add(X[right], mul(s, add(sub(sub(r, Y[right]), lo), 1.0))), X[right], X[bottom])
            else:
                rv = raise_lower(add(X[right], mul(s, sub(sub(r, Y[right]), hi))), X[bottom], X[right])
        out += [clamp_first(add(lv, lo), width), clamp_end(add(rv, hi), width)]
    return out


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        w, h, mode = int(parts[0]), int(parts[1]), int(parts[2])
        values = [float.fromhex(p) for p in parts[3:9]]
        print(" ".join(str(v) for v in scan(w, h, mode, *values)))


if __name__ == "__main__":
    main()
