#!/usr/bin/python3
"""Pillow's side of the image tests.

make DIR:   writes the PNG and JPEG kinds that Pillow can write into DIR.
decode DIR: writes NAME.rgba beside every .png and .jpg in DIR: Pillow's
            decoding, turned by ImageOps.exif_transpose, as 8-bit RGBA
            (16-bit channels by their high byte) after a header of width and
            height, each 4 bytes little-endian.
"""
import pathlib
import struct
import sys

from PIL import Image, ImageOps


def pattern(width: int, height: int) -> Image.Image:
    """A picture whose every pixel differs from its neighbours'."""
    im = Image.new("RGBA", (width, height))
    im.putdata([((x * 255) // max(width - 1, 1), (y * 255) // max(height - 1, 1),
                 (x * 7 + y * 13) & 255, (x * 31 + y * 17) & 255)
                for y in range(height) for x in range(width)])
    return im


def make(folder: pathlib.Path) -> None:
    rgba = pattern(37, 23)
    rgb = rgba.convert("RGB")
    rgba.save(folder / "pil-rgba8.png")
    rgb.save(folder / "pil-rgb8.png")
    rgba.convert("LA").save(folder / "pil-la8.png")
    rgb.convert("L").save(folder / "pil-l8.png")
    rgb.convert("1").save(folder / "pil-l1.png")
    for bits in (1, 2, 4, 8):
        pal = rgb.quantize(colors=1 << bits)
        pal.save(folder / f"pil-p{bits}.png", bits=bits)
    pal = rgb.quantize(colors=16)
    pal.save(folder / "pil-p8-trns.png", transparency=bytes(range(0, 256, 16)))
    rgb.convert("L").save(folder / "pil-l8-trns.png", transparency=int(rgb.convert("L").getpixel((3, 4))))
    rgb.save(folder / "pil-rgb8-trns.png", transparency=rgb.getpixel((5, 6)))
    pattern(1, 1).save(folder / "pil-1x1.png")
    pattern(1, 2000).convert("RGB").save(folder / "pil-1x2000.png")
    photo = rgb.resize((48, 32))
    photo.save(folder / "pil-baseline.jpg", quality=90)
    photo.save(folder / "pil-progressive.jpg", quality=90, progressive=True)
    photo.convert("L").save(folder / "pil-grey.jpg", quality=90)
    for orientation in range(1, 9):
        exif = Image.Exif()
        exif[0x0112] = orientation
        photo.save(folder / f"pil-exif{orientation}.jpg", quality=90, exif=exif.tobytes())


def rgba_of(path: pathlib.Path) -> Image.Image:
    with Image.open(path) as im:
        im.load()
        if im.mode in ("I", "I;16", "I;16B"):  # 16-bit grey
            im = Image.frombytes("L", im.size, bytes(v >> 8 for v in im.getdata()))
        return ImageOps.exif_transpose(im).convert("RGBA")


def decode(folder: pathlib.Path) -> None:
    for path in sorted(folder.iterdir()):
        if path.suffix in (".png", ".jpg"):
            im = rgba_of(path)
            path.with_suffix(".rgba").write_bytes(struct.pack("<II", *im.size) + im.tobytes())


if __name__ == "__main__":
    {"make": make, "decode": decode}[sys.argv[1]](pathlib.Path(sys.argv[2]))
