#!/usr/bin/env python3
"""Writes a random scene file and the tree a loader should build from it.

usage: u3m_random_tree.py SEED SCENE_PATH EXPECTED_PATH

Each expected line, in depth-first order below the root:
depth kind name tx ty tz rx ry rz bodyflags visible
kind: T transform group, D LOD group, C camera, L light; rotation in degrees; bodyflags
the rigid-body bits 0x8 to 0x1000 of the node's physics object.
"""
import random
import sys
from xml.sax.saxutils import quoteattr

RIGID, STATIC, DYNAMIC, KINEMATIC = 0x8, 0x40, 0x80, 0x100
COMPOUND, CHILD, COLLISION, TRIGGER = 0x200, 0x400, 0x800, 0x1000
FLAG_VALUES = [None, "true", "false", "FALSE", "yes", "1"]


def not_false(value):
    return value is not None and value.lower() != "false"


def body_flags(attrs):
    bits = 0
    if not_false(attrs.get("static")):
        bits = STATIC | RIGID
    elif not_false(attrs.get("dynamic")):
        bits = DYNAMIC | RIGID
    elif not_false(attrs.get("kinematic")):
        bits = KINEMATIC | RIGID
    if not_false(attrs.get("compound")):
        if bits & RIGID:
            bits |= COMPOUND
    elif not_false(attrs.get("compoundChild")):
        bits |= CHILD | RIGID
    if not bits & RIGID:
        return 0
    bits |= COLLISION
    collision = attrs.get("collision")
    if collision is not None and collision.lower() == "false":
        bits &= ~COLLISION
    if not_false(attrs.get("trigger")):
        bits |= TRIGGER
    return bits


def main():
    rng = random.Random(int(sys.argv[1]))
    expected = []
    counter = [0]

    def node(depth):
        counter[0] += 1
        name = "n%d" % counter[0]
        kind = rng.choice("TTDCLS")
        attrs = {"name": name}
        t = [rng.randint(-50, 50) for _ in range(3)]
        r = [rng.choice([0, 15, 45, 90, -30]) for _ in range(3)]
        attrs["translation"] = "%d %d %d" % tuple(t)
        attrs["rotation"] = "%d %d %d" % tuple(r)
        visible = rng.random() < 0.8
        if not visible:
            attrs["visibility"] = rng.choice(["false", "FALSE", "False"])
        physics = kind in "TDS"
        if physics:
            for key in ("static", "dynamic", "kinematic", "compound", "compoundChild", "collision", "trigger"):
                value = rng.choice(FLAG_VALUES)
                if value is not None:
                    attrs[key] = value
        element = {"T": "TransformGroup", "D": "TransformGroup", "C": "Camera", "L": "Light", "S": "Shape"}[kind]
        if kind == "D":
            attrs["lodDistance"] = "0 %d" % rng.randint(5, 100)
        # A shape without a geometry stands as an empty transform group.
        shown = "T" if kind == "S" else kind
        expected.append("%d %s %s %d %d %d %d %d %d %d %d" % (
            depth, shown, name, t[0], t[1], t[2], r[0], r[1], r[2], body_flags(attrs) if physics else 0,
            1 if visible else 0))
        children = ""
        if depth < 4:
            for _ in range(rng.randint(0, 3 if depth < 2 else 1)):
                children += node(depth + 1)
        text = "".join(" %s=%s" % (k, quoteattr(v)) for k, v in attrs.items())
        return "<%s%s>%s</%s>" % (element, text, children, element)

    body = "".join(node(0) for _ in range(rng.randint(1, 4)))
    with open(sys.argv[2], "w") as f:
        f.write('<u3M version="1.6" name="random"><Scene>%s</Scene></u3M>\n' % body)
    with open(sys.argv[3], "w") as f:
        f.write("\n".join(expected) + "\n")


if __name__ == "__main__":
    main()
