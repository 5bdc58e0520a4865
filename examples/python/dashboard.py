#!/usr/bin/env python3
"""A Pillow dashboard in landscape: the time, a counter and a load bar drawn
with DejaVu Sans (Debian's fonts-dejavu-core), redrawn once a second and
sent with partial updates, so only the changed digits and bar go out.

On a PC: python3 examples/python/dashboard.py (the emulated module, for
--seconds of emulated time; LCDSIM_PNG=dash.png keeps the last screen).
On the Pi: python3 examples/python/dashboard.py --pi
"""

import argparse
import datetime
import os
from typing import Tuple

from PIL import Image, ImageDraw, ImageFont

import lcdkit

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
BACKGROUND = (16, 24, 40)
ACCENT = (80, 200, 255)


def load_average() -> float:
    try:
        return os.getloadavg()[0]
    except OSError:
        return 0.0


Fonts = Tuple[ImageFont.FreeTypeFont, ImageFont.FreeTypeFont]  # big, small


def draw(size: Tuple[int, int], now: datetime.datetime, tick: int, load: float,
         fonts: Fonts) -> Image.Image:
    big, small = fonts
    image = Image.new("RGB", size, BACKGROUND)
    d = ImageDraw.Draw(image)
    width, height = size
    d.text((20, 16), "lcdkit dashboard", font=small, fill=(200, 200, 200))
    d.text((20, 60), now.strftime("%H:%M:%S"), font=big, fill=ACCENT)
    d.text((20, 180), f"updates: {tick}", font=small, fill=(255, 255, 255))
    d.text((20, 220), f"load: {load:.2f}", font=small, fill=(255, 255, 255))
    bar = int((width - 40) * min(load / (os.cpu_count() or 1), 1.0))
    d.rectangle((20, height - 50, width - 20, height - 26), outline=(120, 120, 120))
    d.rectangle((20, height - 50, 20 + bar, height - 26), fill=(255, 160, 40))
    return image


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pi", action="store_true", help="the module of a Raspberry Pi")
    parser.add_argument("--seconds", type=int, default=5, help="how long to run (0: for ever)")
    args = parser.parse_args()
    fonts = (ImageFont.truetype(BOLD, 80), ImageFont.truetype(FONT, 28))
    backend = "linux" if args.pi else "emulator"
    with lcdkit.Panel(backend=backend, touch=False, rotation=90) as panel:
        start = datetime.datetime.now()
        tick = 0
        while args.seconds == 0 or tick < args.seconds:
            # The module's clock: emulated time on a PC, real time on the Pi.
            now = start + datetime.timedelta(milliseconds=panel.millis())
            sent = panel.show(draw(panel.size, now, tick, load_average(), fonts))
            print(f"update {tick}: {sent} pixels sent", flush=True)
            tick += 1
            panel.sleep(1.0)


if __name__ == "__main__":
    main()
