#!/usr/bin/python3
"""Draws the two pictures of examples/text.cpp with Pillow, from shapes of
our own (nothing downloaded): a badge with soft transparent edges
(examples/text_badge.png) and a landscape "photo" (examples/text_photo.jpg),
stored turned a quarter with EXIF orientation 6 to show that it is applied.

Usage: tools/example-pictures.py [output directory, default examples]
"""
import math
import pathlib
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def badge(size: int = 120) -> Image.Image:
    """A ring and a star on a disc whose alpha fades at its rim."""
    scale = 4  # drawn large, then reduced: smooth edges
    big = size * scale
    im = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse((8, 8, big - 8, big - 8), fill=(250, 180, 40, 235))
    d.ellipse((40, 40, big - 40, big - 40), outline=(120, 40, 10, 255), width=18)
    c = big / 2
    star = [(c + (0.15 if k % 2 else 0.36) * big * math.sin(k * math.pi / 5),
             c - (0.15 if k % 2 else 0.36) * big * math.cos(k * math.pi / 5)) for k in range(10)]
    d.polygon(star, fill=(200, 30, 60, 255))
    im = im.resize((size, size), Image.LANCZOS)
    glow = Image.new("RGBA", (size, size), (255, 255, 255, 0))
    ImageDraw.Draw(glow).ellipse((0, 0, size - 1, size - 1), fill=(255, 255, 255, 90))
    return Image.alpha_composite(glow.filter(ImageFilter.GaussianBlur(4)), im)


def photo(width: int = 176, height: int = 120) -> Image.Image:
    """Sky, sun, two rows of hills, a lake and a little noise, as a camera sees it."""
    im = Image.new("RGB", (width, height))
    d = ImageDraw.Draw(im)
    for y in range(height):
        t = y / height
        d.line([(0, y), (width, y)], fill=(int(60 + 150 * t), int(120 + 90 * t), int(220 - 40 * t)))
    d.ellipse((120, 14, 150, 44), fill=(255, 236, 150))
    for base, colour, phase in ((74, (70, 120, 80), 0.0), (88, (40, 95, 50), 1.7)):
        points = [(x, base - 14 * math.sin(x / 23 + phase) - 6 * math.sin(x / 7 + phase))
                  for x in range(0, width + 1, 4)]
        d.polygon([(0, height)] + points + [(width, height)], fill=colour)
    d.rectangle((0, 100, width, height), fill=(60, 110, 170))
    d.text((6, 102), "lcdkit", font=ImageFont.truetype(FONT, 13), fill=(235, 240, 250))
    rng = random.Random(7)
    pixels = im.load()
    for y in range(height):
        for x in range(width):
            n = rng.randint(-6, 6)
            pixels[x, y] = tuple(max(0, min(255, v + n)) for v in pixels[x, y])
    return im


def main() -> None:
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "examples")
    badge().save(out / "text_badge.png", optimize=True)
    exif = Image.Exif()
    exif[0x0112] = 6  # the viewer turns it a quarter clockwise
    photo().transpose(Image.Transpose.ROTATE_90).save(
        out / "text_photo.jpg", quality=88, progressive=True, exif=exif.tobytes())


if __name__ == "__main__":
    main()
