#!/usr/bin/python3
"""An independent encoder and decoder of whiteboard objects, for the wire tests.

Every field is a big-endian 32-bit two's-complement word except the pixels of a text image.

write DIR: writes one file per case into DIR and prints "NAME DESCRIPTION" per case.
describe FILE...: prints the description of each file, then "same" when encoding the decoded
fields gives the file's bytes again, else "differs".
"""
import struct
import sys

TWO_POINT = (1, 3, 4, 5, 6, 7, 8, 9, 10)
POINTER = (11, 16)


def words(*values):
    return b"".join(struct.pack(">i", v) for v in values)


def word(data, offset):
    return struct.unpack(">i", data[offset:offset + 4])[0]


def encode(obj):
    t = obj["type"]
    if t in TWO_POINT:
        return words(t, *obj["start"], *obj["end"], obj["pen"], *obj["color"])
    if t == 2:
        flat = [c for p in obj["points"] for c in p]
        return words(t, len(obj["points"]), *flat, obj["pen"], *obj["color"])
    if t in POINTER:
        # The owner id is unsigned on the wire.
        return words(t, *obj["at"]) + struct.pack(">I", obj["owner"])
    if t == 13:
        return words(13)
    if t == 15:
        w, h = obj["size"]
        return words(t, *obj["at"], w, h, *obj["color"]) + obj["pixels"]
    raise ValueError("no layout for type %d" % t)


def decode(data):
    t = word(data, 0)
    if t in TWO_POINT:
        return {"type": t, "start": (word(data, 4), word(data, 8)), "end": (word(data, 12), word(data, 16)),
                "pen": word(data, 20), "color": tuple(word(data, 24 + 4 * i) for i in range(4))}
    if t == 2:
        n = max(word(data, 4), 0)
        points = [(word(data, 8 + 8 * i), word(data, 12 + 8 * i)) for i in range(n)]
        tail = 8 + 8 * n
        return {"type": t, "points": points, "pen": word(data, tail),
                "color": tuple(word(data, tail + 4 + 4 * i) for i in range(4))}
    if t in POINTER:
        return {"type": t, "at": (word(data, 4), word(data, 8)), "owner": struct.unpack(">I", data[12:16])[0]}
    if t == 13:
        return {"type": 13}
    if t == 15:
        w, h = struct.unpack(">II", data[12:20])
        return {"type": t, "at": (word(data, 4), word(data, 8)), "size": (w, h),
                "color": tuple(word(data, 20 + 4 * i) for i in range(4)), "pixels": data[36:36 + 4 * w * h]}
    raise ValueError("no layout for type %d" % t)


def pair(p):
    return "%d,%d" % p


def describe(obj):
    t = obj["type"]
    if t in TWO_POINT:
        return "type=%d start=%s end=%s pen=%d color=%s" % (
            t, pair(obj["start"]), pair(obj["end"]), obj["pen"], ",".join(map(str, obj["color"])))
    if t == 2:
        return "type=2 points=%s pen=%d color=%s" % (
            ";".join(pair(p) for p in obj["points"]), obj["pen"], ",".join(map(str, obj["color"])))
    if t in POINTER:
        return "type=%d at=%s owner=%d" % (t, pair(obj["at"]), obj["owner"])
    if t == 13:
        return "type=13"
    return "type=15 at=%s size=%s color=%s pixels=%s" % (
        pair(obj["at"]), pair(obj["size"]), ",".join(map(str, obj["color"])), obj["pixels"].hex())


INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1

CASES = [
    ("line", {"type": 1, "start": (1, 2), "end": (3, 4), "pen": 6, "color": (255, 0, 0, 255)}),
    ("rectangle_negative", {"type": 3, "start": (-5, -70000), "end": (INT_MIN, INT_MAX), "pen": -1,
                            "color": (0, 0, 0, 0)}),
    ("filled_rectangle", {"type": 4, "start": (10, 20), "end": (0, 0), "pen": 0, "color": (1, 2, 3, 4)}),
    ("ellipse", {"type": 5, "start": (0, 0), "end": (100, 5), "pen": 3, "color": (12, 34, 56, 78)}),
    ("filled_ellipse", {"type": 6, "start": (7, 8), "end": (9, 10), "pen": 1, "color": (255, 255, 255, 255)}),
    ("right_arrow", {"type": 7, "start": (0, 0), "end": (120, 50), "pen": 2, "color": (0, 128, 0, 255)}),
    ("left_arrow", {"type": 8, "start": (120, 50), "end": (0, 0), "pen": 2, "color": (0, 0, 255, 255)}),
    ("filled_right_arrow", {"type": 9, "start": (3, 4), "end": (30, 40), "pen": 9, "color": (9, 9, 9, 9)}),
    ("filled_left_arrow", {"type": 10, "start": (-30, -40), "end": (-3, -4), "pen": 9, "color": (200, 1, 1, 255)}),
    ("stroke_empty", {"type": 2, "points": [], "pen": 7, "color": (0, 0, 0, 0)}),
    ("stroke_one", {"type": 2, "points": [(5, 6)], "pen": 11, "color": (255, 0, 255, 255)}),
    ("stroke_many", {"type": 2, "points": [(0, 0), (-1, 2), (INT_MAX, INT_MIN), (40, 41)], "pen": 3,
                     "color": (10, 20, 30, 40)}),
    ("pointer", {"type": 11, "at": (640, -12), "owner": 4294967295}),
    ("pointer_off", {"type": 16, "at": (0, 0), "owner": 0}),
    ("erase_all", {"type": 13}),
    ("text_image", {"type": 15, "at": (4, 5), "size": (2, 1), "color": (0, 0, 0, 255),
                    "pixels": bytes([1, 2, 3, 255, 4, 5, 6, 128])}),
]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        for name, obj in CASES:
            with open("%s/%s.bin" % (sys.argv[2], name), "wb") as f:
                f.write(encode(obj))
            print(name, describe(obj))
        return 0
    if len(sys.argv) >= 3 and sys.argv[1] == "describe":
        for path in sys.argv[2:]:
            with open(path, "rb") as f:
                data = f.read()
            obj = decode(data)
            print(describe(obj))
            print("same" if encode(obj) == data else "differs")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
