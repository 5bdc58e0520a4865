#!/usr/bin/env python3
"""The gesture screen in Python: names each gesture it recognises (the four
swipes, long press, double click, tap) in large letters with an arrow for a
swipe, and prints "gesture: <name>" for each, as the C gesture demo does.

On a PC it plays its own touch script on the emulated module and ends; the
live window (LCDSIM_WINDOW=1) lets the mouse make them. --pi: a real module.
"""

import argparse

import lcdkit
from lcdkit import Canvas, Gesture, emulator

# Every gesture once on the emulated module, after start-up (panel axes).
SCRIPT = """
1000 160 330
1040 160 290
1080 160 250
1120 160 210
1160 up
2000 220 240
2040 180 240
2080 140 240
2120 100 240
2160 up
3000 160 240
4000 up
5000 160 240
5080 up
5200 163 238
5280 up
6500 90 400
6580 up
"""
RUN_MS = 7500

# Arrow tips for the swipes: (dx, dy) of the direction.
ARROWS = {"swipe up": (0, -1), "swipe down": (0, 1), "swipe left": (-1, 0), "swipe right": (1, 0)}


def screen(canvas: Canvas, gesture: "Gesture | None") -> None:
    canvas.clear(lcdkit.WHITE)
    canvas.text(40, 20, "Gestures", 24, lcdkit.BLACK)
    canvas.text(12, 60, "swipe, hold, double click or tap", 12, lcdkit.GRAY)
    if gesture is None:
        return
    cx, cy = canvas.width // 2, canvas.height // 2
    if gesture.kind in ARROWS:
        dx, dy = ARROWS[gesture.kind]
        tip = (cx + 70 * dx, cy + 70 * dy)
        canvas.line(cx - 70 * dx, cy - 70 * dy, *tip, lcdkit.BLUE, width=5)
        canvas.circle(*tip, 14, lcdkit.BLUE, fill=True)
    else:
        canvas.circle(gesture.x, gesture.y, 12, lcdkit.RED, width=3)
        canvas.circle(cx, cy, 60, lcdkit.BLUE, width=4, fill=gesture.kind == "long press")
    canvas.text(cx - 8 * len(gesture.kind), cy + 110, gesture.kind, 24, lcdkit.BLACK)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pi", action="store_true", help="the module of a Raspberry Pi")
    args = parser.parse_args()
    if not args.pi:
        emulator.program_default(SCRIPT, RUN_MS)
    with lcdkit.Panel(backend="linux" if args.pi else "emulator") as panel:
        canvas = Canvas(320, 480)
        screen(canvas, None)
        panel.show(canvas)
        for item in panel.touches():
            if isinstance(item, Gesture):
                print(f"gesture: {item.kind}", flush=True)
                screen(canvas, item)
                panel.show(canvas)


if __name__ == "__main__":
    main()
