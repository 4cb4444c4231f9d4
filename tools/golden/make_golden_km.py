#!/usr/bin/env python3
"""Writes tests/km/multiplayer-2x2.km: a complete multiplayer KM file of 2 x 2 grids, made
from the file layout alone (not by Tilewright's writer), for the tests to compare with.

The map: grey palette, default attribute 5, the 16 marker centres listed below, and four
tiles each of one grey level (tile 1 = 10, 2 = 20, 3 = 30, 4 = 40, in reading order), which
is what a 64 x 64 picture of four such quadrants gives with the grey palette.

    python3 tools/golden/make_golden_km.py
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
KMPART = os.path.join(ROOT, "app", "resources", "KMPART")
OUT = os.path.join(ROOT, "tests", "km", "multiplayer-2x2.km")

WIDTH = HEIGHT = 2
ATTRIBUTE = 5
TILE_GREYS = [10, 20, 30, 40]
# Centres in grids: start markers of players 1 to 8, then bunker markers 1 to 8.
STARTS = [(0, 0), (1, 0), (2, 0), (0, 1), (2, 1), (0, 2), (1, 2), (2, 2)]
BUNKERS = [(1, 1), (0, 1), (2, 2), (1, 0), (0, 2), (2, 0), (1, 2), (2, 1)]


def read(name):
    with open(os.path.join(KMPART, name), "rb") as f:
        return f.read()


def cells():
    wc, hc = WIDTH + 4, HEIGHT + 4
    border = b"\xff\xff\xff\xff\x03"
    out = bytearray()
    counter = 1
    for row in range(hc):
        for col in range(wc):
            if row < 2 or row >= hc - 2 or col < 2 or col >= wc - 2:
                out += border
            else:
                out += struct.pack("<HHB", counter & 0xFFFF, 0xFFFF, ATTRIBUTE & 0xFF)
                counter += 1
    return bytes(out)


def multiplayer_block():
    block = bytearray(read("CSTOMLTI"))
    assert len(block) == 798
    # Start record of player i + 1 at 142 + 42 i, its x at 150 + 42 i; bunker record i at
    # 478 + 40 i, its x at 486 + 40 i; y four bytes after x.
    for i, (x, y) in enumerate(STARTS):
        struct.pack_into("<ii", block, 150 + 42 * i, x, y)
    for i, (x, y) in enumerate(BUNKERS):
        struct.pack_into("<ii", block, 486 + 40 * i, x, y)
    return bytes(block)


def main():
    data = bytearray()
    data += b"KLF5" + b"\x00" + struct.pack("<I", 1)
    data += b"MAP0" + bytes([WIDTH + 4, HEIGHT + 4]) + cells()
    data += multiplayer_block()
    data += b"BMIF" + struct.pack("<IiiHHIIiiII", 40, 32, -32, 1, 8, 0, 0, 0, 0, 256, 0)
    data += b"".join(bytes([i, i, i, 0]) for i in range(256))
    data += b"BITS" + struct.pack("<I", WIDTH * HEIGHT + 1) + bytes(1024)
    for grey in TILE_GREYS:
        data += bytes([grey]) * 1024
    data += read("TEXTAUTH")
    expected = 1246 + 798 + 5 * (WIDTH + 4) * (HEIGHT + 4) + 1024 * (WIDTH * HEIGHT + 1)
    assert len(data) == expected, (len(data), expected)
    with open(OUT, "wb") as f:
        f.write(data)
    print(f"{os.path.relpath(OUT, ROOT)}: {len(data)} bytes")


if __name__ == "__main__":
    main()
