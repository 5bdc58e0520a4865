"""Canvas: the C library's Paint over a buffer this object owns."""

from __future__ import annotations

import os
from typing import Any, Optional, Tuple

from . import _paint
from ._images import pillow_rows, pixels
from .colours import BLACK, WHITE

MIRROR_NONE = 0
MIRROR_HORIZONTAL = 1
MIRROR_VERTICAL = 2
MIRROR_ORIGIN = 3

# The paper colour that leaves the background as it is.
TRANSPARENT = 0xFFFF


class Canvas:
    """An image in the panel's pixel form (RGB565), drawn by Paint.

    width x height are the buffer's (memory) size, as Paint_NewImage takes
    them; with rotation 90 or 270 the drawing's axes are height x width, so
    Canvas(320, 480, rotation=90) is a 480 x 320 landscape drawing. Every
    method is the C function of the same purpose and draws the same pixels.
    Coordinates wrap modulo 65536 as in C (-1 is 65535, off the image).
    """

    def __init__(
        self, width: int = 320, height: int = 480, rotation: int = 0, background: int = WHITE
    ) -> None:
        self._c = _paint.Canvas(width, height, rotation, background)

    @property
    def width(self) -> int:
        """Width of the drawing, after rotation."""
        return self._c.width

    @property
    def height(self) -> int:
        """Height of the drawing, after rotation."""
        return self._c.height

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height) of the drawing, after rotation."""
        return self._c.width, self._c.height

    @property
    def rotation(self) -> int:
        return self._c.rotation

    @property
    def mirror(self) -> int:
        """MIRROR_NONE, MIRROR_HORIZONTAL, MIRROR_VERTICAL or MIRROR_ORIGIN."""
        return self._c.mirror

    @mirror.setter
    def mirror(self, value: int) -> None:
        self._c.mirror = value

    @property
    def cells(self) -> Any:
        """The buffer itself as a numpy uint16 array in memory order (no copy):
        each cell is an RGB565 word with its bytes exchanged, so the bytes run
        as the panel receives them."""
        return self._c.cells

    def to_array(self) -> Any:
        """A numpy uint16 (height, width) RGB565 array in the drawing's axes."""
        import numpy as np

        rgb = np.frombuffer(self._c.rgb888(), dtype=np.uint8).reshape(self.height, self.width, 3)
        r, g, b = (rgb[..., i].astype(np.uint16) for i in range(3))
        return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3

    def to_image(self) -> Any:
        """A Pillow RGB image of the drawing (5 and 6 bits widened to 8)."""
        from PIL import Image

        return Image.frombytes("RGB", self.size, self._c.rgb888())

    def paste(self, image: Any) -> None:
        """Replaces the drawing with a Pillow image, numpy array or bytes of
        its size, converted to RGB565 as Panel.show converts them."""
        rows = pillow_rows(image) if hasattr(image, "im") else None
        if rows is not None:
            self._c.load_rows(rows, *image.size)
            return
        data, fmt, w, h = pixels(image, self.width, self.height)
        self._c.load(data, fmt, w, h)

    @classmethod
    def from_image(cls, image: Any, rotation: int = 0) -> "Canvas":
        """A canvas holding a Pillow image or numpy array."""
        w, h = image.size if hasattr(image, "size") and hasattr(image, "mode") else (
            image.shape[1], image.shape[0])
        canvas = cls(*((h, w) if rotation % 180 else (w, h)), rotation=rotation)
        canvas.paste(image)
        return canvas

    def clear(self, colour: int = WHITE) -> None:
        self._c.clear(colour)

    def clear_window(self, x0: int, y0: int, x1: int, y1: int, colour: int) -> None:
        """Paint_ClearWindows: the rectangle with x1 and y1 excluded."""
        self._c.clear_window(x0, y0, x1, y1, colour)

    def pixel(self, x: int, y: int, colour: int) -> None:
        self._c.set_pixel(x, y, colour)

    def point(self, x: int, y: int, colour: int, size: int = 1, around: bool = True) -> None:
        """A dot of size 1 to 8 around (x, y), or to its upper left with
        around=False (Paint_DrawPoint's two styles)."""
        self._c.point(x, y, colour, size, around)

    def line(
        self, x0: int, y0: int, x1: int, y1: int, colour: int = BLACK, width: int = 1,
        dotted: bool = False,
    ) -> None:
        self._c.line(x0, y0, x1, y1, colour, width, dotted)

    def rectangle(
        self, x0: int, y0: int, x1: int, y1: int, colour: int = BLACK, width: int = 1,
        fill: bool = False,
    ) -> None:
        self._c.rectangle(x0, y0, x1, y1, colour, width, fill)

    def circle(
        self, x: int, y: int, radius: int, colour: int = BLACK, width: int = 1, fill: bool = False
    ) -> None:
        self._c.circle(x, y, radius, colour, width, fill)

    def char(
        self, x: int, y: int, char: str, font: int = 16, ink: int = BLACK, paper: int = WHITE
    ) -> None:
        """One ASCII character in Font8 ... Font50 (font = 8, 12, 16, 20, 24, 48, 50)."""
        self._c.char(x, y, char, font, ink, paper)

    def text(
        self, x: int, y: int, text: str, font: int = 16, ink: int = BLACK, paper: int = WHITE
    ) -> None:
        """ASCII text; paper TRANSPARENT leaves the background."""
        self._c.text(x, y, text, font, paper, ink)

    def text_cn(
        self, x: int, y: int, text: str, font: int = 24, ink: int = BLACK, paper: int = WHITE
    ) -> None:
        """Text in the two GB2312 sample fonts (font = 12 or 24)."""
        self._c.text_cn(x, y, text.encode("gb2312"), font, paper, ink)

    def number(
        self, x: int, y: int, value: int, font: int = 16, ink: int = BLACK, paper: int = WHITE
    ) -> None:
        self._c.number(x, y, value, font, paper, ink)

    def decimal(
        self, x: int, y: int, value: float, decimals: int, font: int = 16, ink: int = BLACK,
        paper: int = WHITE,
    ) -> None:
        self._c.decimal(x, y, value, decimals, font, paper, ink)

    def time(
        self, x: int, y: int, hour: int, minute: int, second: int, font: int = 16,
        ink: int = BLACK, paper: int = WHITE,
    ) -> None:
        """A clock time as HH:MM:SS."""
        self._c.time(x, y, hour, minute, second, font, paper, ink)

    def image(self, data: bytes, x: int, y: int, width: int, height: int) -> None:
        """Paint_DrawImage: little-endian RGB565 words, as the compiled-in icons hold."""
        self._c.image(data, x, y, width, height)

    def bmp(self, path: "str | os.PathLike[str]") -> None:
        """Draws a BMP file of 1 to 32 bits per pixel from the top left;
        BmpError with the loader's message when it cannot."""
        self._c.load_bmp(os.fspath(path))

    def text_ttf(
        self, x: int, y: int, text: str, font_path: "str | os.PathLike[str]", size: int,
        colour: int = BLACK, background: Optional[int] = None,
    ) -> int:
        """UTF-8 text in a TrueType or OpenType font at an em of size pixels,
        shaped and anti-aliased (Paint_DrawText): y is the top of the line
        box, x the pen origin; background None blends over the canvas.
        Returns the widest line's advance; FontError if the font cannot be
        loaded."""
        return self._c.text_ttf(x, y, text, os.fspath(font_path), size, colour, background)

    def png(self, path: "str | os.PathLike[str]", x: int = 0, y: int = 0) -> None:
        """Draws a PNG file with its top left at (x, y), alpha blended over the
        canvas (GUI_ReadPng); PictureError with the reader's message."""
        self._c.png(os.fspath(path), x, y)

    def jpeg(self, path: "str | os.PathLike[str]", x: int = 0, y: int = 0) -> None:
        """Draws a JPEG file with its top left at (x, y), turned as its EXIF
        orientation says (GUI_ReadJpeg); PictureError with the reader's message."""
        self._c.jpeg(os.fspath(path), x, y)
