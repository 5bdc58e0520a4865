#!/usr/bin/env python3
"""Writes the showcase's picture: a 96 x 64 24-bit BMP of an evening sky, a
sun and two rows of hills, in integer arithmetic so the bytes never change.

    python3 tools/bmpgen.py examples/showcase.bmp
"""
import struct
import sys

WIDTH, HEIGHT = 96, 64
SKY_TOP, SKY_HORIZON = (40, 70, 160), (250, 170, 90)
SUN, SUN_X, SUN_Y, SUN_R = (255, 225, 70), 64, 36, 11
FAR_HILLS, NEAR_HILLS = (70, 110, 120), (40, 130, 60)


def mix(a, b, num, den):
    return tuple(x + (y - x) * num // den for x, y in zip(a, b))


def ridge(x, base, period, height):
    """A triangle-wave skyline: row of the hill top in column x."""
    phase = x % period
    return base - height + abs(2 * height * phase // period - height)


def colour(x, y):
    if y >= ridge(x + 20, 58, 48, 7):
        return mix(NEAR_HILLS, (20, 70, 30), y - 48, 16)
    if y >= ridge(x, 47, 32, 6):
        return FAR_HILLS
    if (x - SUN_X) ** 2 + (y - SUN_Y) ** 2 <= SUN_R ** 2:
        return SUN
    return mix(SKY_TOP, SKY_HORIZON, y, 46)


def bmp_bytes():
    row_bytes = WIDTH * 3  # a multiple of four: no padding
    pixels = bytearray()
    for y in reversed(range(HEIGHT)):  # bottom row first
        for x in range(WIDTH):
            r, g, b = colour(x, y)
            pixels += bytes((b, g, r))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, row_bytes * HEIGHT,
                       2835, 2835, 0, 0)
    return header + info + pixels


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: bmpgen.py OUTPUT.bmp")
    with open(sys.argv[1], "wb") as out:
        out.write(bmp_bytes())
