#!/usr/bin/env python3
"""Checks an emulated panel's PNG against the fit of a screen of rectangles.

usage: mirror-vm-check.py PANEL.png ROTATION WIDTH HEIGHT < RECTS
RECTS holds "X Y W H RRGGBB" lines, later ones over earlier ones. The
screen is fitted to the 320 x 480 panel at ROTATION with its aspect kept,
centred on black; each panel pixel is the average of its box of screen
pixels (box i covers floor(i * W / w) up to floor((i + 1) * W / w)),
rounded to nearest, then truncated to RGB565. Prints the first difference.
"""

import struct
import sys
import zlib

PANEL_W, PANEL_H = 320, 480
# Channels packed 20 bits apart, so that one sum() adds a row of a box.
SHIFT = 20
MASK = (1 << SHIFT) - 1


class CheckError(Exception):
    pass


def read_png(path: str) -> tuple[int, int, list[bytes]]:
    """The PNG's width, height and its rows as RGB bytes (8-bit RGB or RGBA)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise CheckError(f"{path}: not a PNG ({len(data)} bytes)")
    pos, idat, header = 8, b"", b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise CheckError(f"{path}: depth {depth}, colour type {colour}: not 8-bit RGB(A)")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows: list[bytes] = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        previous = line
        rows.append(bytes(b for i, b in enumerate(line) if i % channels < 3))
    return width, height, rows


def paint(rects: list[tuple[int, int, int, int, int]], width: int, height: int) -> list[list[int]]:
    screen = [[0] * width for _ in range(height)]
    for x, y, w, h, colour in rects:
        packed = (colour >> 16) << 2 * SHIFT | (colour >> 8 & 0xFF) << SHIFT | (colour & 0xFF)
        for row in screen[y : min(y + h, height)]:
            row[x : min(x + w, width)] = [packed] * (min(x + w, width) - x)
    return screen


def boxes(source: int, placed: int) -> list[tuple[int, int]]:
    return [(i * source // placed, max(i * source // placed + 1, (i + 1) * source // placed))
            for i in range(placed)]


def fit(screen: list[list[int]], rotation: int) -> dict[tuple[int, int], int]:
    """The picture upright, as {(image x, image y): RGB565}, borders left out."""
    height, width = len(screen), len(screen[0])
    iw, ih = (PANEL_W, PANEL_H) if rotation in (0, 180) else (PANEL_H, PANEL_W)
    if iw * height <= ih * width:
        pw, ph = iw, height * iw // width
    else:
        pw, ph = width * ih // height, ih
    px, py = (iw - pw) // 2, (ih - ph) // 2
    columns = boxes(width, pw)
    picture: dict[tuple[int, int], int] = {}
    for j, (y0, y1) in enumerate(boxes(height, ph)):
        sums = [0] * pw
        for row in screen[y0:y1]:
            for i, (x0, x1) in enumerate(columns):
                sums[i] += sum(row[x0:x1])
        for i, (x0, x1) in enumerate(columns):
            n = (x1 - x0) * (y1 - y0)
            r, g, b = (((sums[i] >> s & MASK) * 2 + n) // (2 * n) for s in (2 * SHIFT, SHIFT, 0))
            picture[(px + i, py + j)] = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
    return picture


def to_image(rotation: int, nx: int, ny: int) -> tuple[int, int]:
    """Where a panel pixel (x, y) of the glass lies in the upright picture."""
    return {
        0: (nx, ny),
        90: (ny, PANEL_W - 1 - nx),
        180: (PANEL_W - 1 - nx, PANEL_H - 1 - ny),
        270: (PANEL_H - 1 - ny, nx),
    }[rotation]


def check(path: str, rotation: int, width: int, height: int, rect_lines: list[str]) -> None:
    rects = []
    for line in rect_lines:
        if line.strip():
            x, y, w, h, colour = line.split()
            rects.append((int(x), int(y), int(w), int(h), int(colour, 16)))
    picture = fit(paint(rects, width, height), rotation)
    panel_w, panel_h, rows = read_png(path)
    if (panel_w, panel_h) != (PANEL_W, PANEL_H):
        raise CheckError(f"{path}: {panel_w} x {panel_h}, not {PANEL_W} x {PANEL_H}")
    for ny, row in enumerate(rows):
        for nx in range(PANEL_W):
            r, g, b = row[3 * nx : 3 * nx + 3]
            got = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
            want = picture.get(to_image(rotation, nx, ny), 0)
            if got != want:
                raise CheckError(f"{path}: panel pixel ({nx}, {ny}) is {got:#06x}, not {want:#06x}")


def main() -> int:
    try:
        path, rotation, width, height = sys.argv[1:5]
        check(path, int(rotation), int(width), int(height), sys.stdin.read().splitlines())
    except (CheckError, OSError, ValueError, zlib.error) as error:
        print(f"mirror-vm-check: {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
