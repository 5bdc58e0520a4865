"""Canvas: the C library's Paint over a buffer this object owns."""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Optional, Tuple, Union

from . import _args, _paint
from ._images import ImageLike, _pillow_image, contiguous_bytes, pillow_core, pixels
from .colours import BLACK, WHITE, Colour, colour as colour_word
from .errors import ImageError

if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt
    from PIL import Image

MIRROR_NONE = 0
MIRROR_HORIZONTAL = 1
MIRROR_VERTICAL = 2
MIRROR_ORIGIN = 3

# The paper colour that leaves the background as it is.
TRANSPARENT = 0xFFFF

_UINT16 = 0xFFFF


def _at(name: str, value: object) -> int:
    """A coordinate: any whole number, which Paint takes modulo 65536 as C does."""
    return _args.whole(name, value) & _UINT16


class Canvas:
    """An image in the panel's pixel form (RGB565), drawn by Paint.

    width x height are the buffer's (memory) size, as Paint_NewImage takes
    them; with rotation 90 or 270 the drawing's axes are height x width, so
    Canvas(320, 480, rotation=90) is a 480 x 320 landscape drawing. Every
    method is the C function of the same purpose and draws the same pixels.
    Coordinates wrap modulo 65536 as in C (-1 is 65535, off the image).
    Colours are RGB565 words, colour names ("red"), "#rrggbb" or (r, g, b).
    """

    def __init__(
        self, width: int = 320, height: int = 480, rotation: int = 0,
        background: Colour = WHITE,
    ) -> None:
        self._c = _paint.Canvas(_args.whole("width", width, 1, _UINT16),
                                _args.whole("height", height, 1, _UINT16),
                                _args.rotation(rotation), colour_word(background, "background"))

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
        self._c.mirror = _args.whole("mirror", value, 0, 255)

    @property
    def cells(self) -> "npt.NDArray[np.uint16]":
        """The buffer itself as a numpy uint16 array in memory order (no copy):
        each cell is an RGB565 word with its bytes exchanged, so the bytes run
        as the panel receives them."""
        return self._c.cells

    def to_array(self) -> "npt.NDArray[np.uint16]":
        """A numpy uint16 (height, width) RGB565 array in the drawing's axes."""
        import numpy as np

        rgb = np.frombuffer(self._c.rgb888(), dtype=np.uint8).reshape(self.height, self.width, 3)
        r, g, b = (rgb[..., i].astype(np.uint16) for i in range(3))
        return ((r >> 3) << 11 | (g >> 2) << 5 | b >> 3).astype(np.uint16)

    def to_image(self) -> "Image.Image":
        """A Pillow RGB image of the drawing (5 and 6 bits widened to 8)."""
        from PIL import Image

        return Image.frombytes("RGB", self.size, self._c.rgb888())

    def paste(self, image: ImageLike) -> None:
        """Replaces the drawing with a Pillow image, numpy array or bytes of
        its size, converted to RGB565 as Panel.show converts them."""
        core = pillow_core(image)
        if core is not None:
            self._c.load_rows(core)
            return
        data, fmt, w, h = pixels(image, self.width, self.height)
        self._c.load(data, fmt, w, h)

    @classmethod
    def from_image(cls, image: ImageLike, rotation: int = 0) -> "Canvas":
        """A canvas holding a Pillow image or numpy array."""
        import numpy as np

        pillow = _pillow_image(image)
        if pillow is not None:
            w, h = pillow.size
        elif isinstance(image, np.ndarray) and image.ndim >= 2:
            h, w = image.shape[0], image.shape[1]
        else:
            raise ImageError(f"Canvas.from_image takes a Pillow image or a numpy array, "
                                   f"not a {type(image).__name__}")
        canvas = cls(*((h, w) if _args.rotation(rotation) % 180 else (w, h)), rotation=rotation)
        canvas.paste(image)
        return canvas

    def clear(self, colour: Colour = WHITE) -> None:
        self._c.clear(colour_word(colour))

    def clear_window(self, x0: int, y0: int, x1: int, y1: int, colour: Colour) -> None:
        """Paint_ClearWindows: the rectangle with x1 and y1 excluded."""
        self._c.clear_window(_at("x0", x0), _at("y0", y0), _at("x1", x1), _at("y1", y1),
                             colour_word(colour))

    def pixel(self, x: int, y: int, colour: Colour) -> None:
        self._c.set_pixel(_at("x", x), _at("y", y), colour_word(colour))

    def point(self, x: int, y: int, colour: Colour, size: int = 1, around: bool = True) -> None:
        """A dot of size 1 to 8 around (x, y), or to its upper left with
        around=False (Paint_DrawPoint's two styles)."""
        self._c.point(_at("x", x), _at("y", y), colour_word(colour),
                      _args.whole("size", size, 1, 8, unit=" pixels"), bool(around))

    def line(
        self, x0: int, y0: int, x1: int, y1: int, colour: Colour = BLACK, width: int = 1,
        dotted: bool = False,
    ) -> None:
        self._c.line(_at("x0", x0), _at("y0", y0), _at("x1", x1), _at("y1", y1),
                     colour_word(colour), _args.whole("width", width, 1, 8, unit=" pixels"), bool(dotted))

    def rectangle(
        self, x0: int, y0: int, x1: int, y1: int, colour: Colour = BLACK, width: int = 1,
        fill: bool = False,
    ) -> None:
        self._c.rectangle(_at("x0", x0), _at("y0", y0), _at("x1", x1), _at("y1", y1),
                          colour_word(colour), _args.whole("width", width, 1, 8, unit=" pixels"), bool(fill))

    def circle(
        self, x: int, y: int, radius: int, colour: Colour = BLACK, width: int = 1,
        fill: bool = False,
    ) -> None:
        self._c.circle(_at("x", x), _at("y", y), _at("radius", radius), colour_word(colour),
                       _args.whole("width", width, 1, 8, unit=" pixels"), bool(fill))

    def char(
        self, x: int, y: int, char: str, font: int = 16, ink: Colour = BLACK,
        paper: Colour = WHITE,
    ) -> None:
        """One ASCII character in Font8 ... Font50 (font = 8, 12, 16, 20, 24, 48, 50)."""
        if not isinstance(char, str) or len(char) != 1 or not char.isascii():
            raise ValueError(f"char {char!r}: use one ASCII character")
        self._c.char(_at("x", x), _at("y", y), char, _args.int32("font", font),
                     colour_word(ink, "ink"), colour_word(paper, "paper"))

    def text(
        self, x: int, y: int, text: str, font: int = 16, ink: Colour = BLACK,
        paper: Colour = WHITE,
    ) -> None:
        """ASCII text; paper TRANSPARENT leaves the background."""
        if not isinstance(text, str):
            raise ValueError(f"text {text!r}: use a str")
        self._c.text(_at("x", x), _at("y", y), text, _args.int32("font", font),
                     colour_word(paper, "paper"), colour_word(ink, "ink"))

    def text_cn(
        self, x: int, y: int, text: str, font: int = 24, ink: Colour = BLACK,
        paper: Colour = WHITE,
    ) -> None:
        """Text in the two GB2312 sample fonts (font = 12 or 24)."""
        try:
            encoded = text.encode("gb2312")
        except (AttributeError, UnicodeEncodeError):
            raise ValueError(f"text {text!r}: use a str of GB2312 characters") from None
        self._c.text_cn(_at("x", x), _at("y", y), encoded, _args.int32("font", font),
                        colour_word(paper, "paper"), colour_word(ink, "ink"))

    def number(
        self, x: int, y: int, value: int, font: int = 16, ink: Colour = BLACK,
        paper: Colour = WHITE,
    ) -> None:
        self._c.number(_at("x", x), _at("y", y), _args.whole("value", value, -2**31, 2**31 - 1),
                       _args.int32("font", font), colour_word(paper, "paper"),
                       colour_word(ink, "ink"))

    def decimal(
        self, x: int, y: int, value: float, decimals: int, font: int = 16, ink: Colour = BLACK,
        paper: Colour = WHITE,
    ) -> None:
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise ValueError(f"value {value!r}: use a number")
        self._c.decimal(_at("x", x), _at("y", y), float(value),
                        _args.whole("decimals", decimals, 0, 255), _args.int32("font", font),
                        colour_word(paper, "paper"), colour_word(ink, "ink"))

    def time(
        self, x: int, y: int, hour: int, minute: int, second: int, font: int = 16,
        ink: Colour = BLACK, paper: Colour = WHITE,
    ) -> None:
        """A clock time as HH:MM:SS."""
        self._c.time(_at("x", x), _at("y", y), _args.whole("hour", hour, 0, 255),
                     _args.whole("minute", minute, 0, 255), _args.whole("second", second, 0, 255),
                     _args.int32("font", font), colour_word(paper, "paper"),
                     colour_word(ink, "ink"))

    def image(self, data: Union[bytes, bytearray, memoryview], x: int, y: int, width: int,
              height: int) -> None:
        """Paint_DrawImage: little-endian RGB565 words, as the compiled-in icons hold."""
        self._c.image(contiguous_bytes(data), _at("x", x), _at("y", y),
                      _args.whole("width", width, 0, _UINT16),
                      _args.whole("height", height, 0, _UINT16))

    def bmp(self, path: "str | os.PathLike[str]") -> None:
        """Draws a BMP file of 1 to 32 bits per pixel from the top left;
        BmpError with the loader's message when it cannot."""
        self._c.load_bmp(os.fspath(path))

    def text_ttf(
        self, x: int, y: int, text: str, font_path: "str | os.PathLike[str]", size: int,
        colour: Colour = BLACK, background: Optional[Colour] = None,
    ) -> int:
        """UTF-8 text in a TrueType or OpenType font at an em of size pixels,
        shaped and anti-aliased (Paint_DrawText): y is the top of the line
        box, x the pen origin; background None blends over the canvas.
        Returns the widest line's advance; FontError if the font cannot be
        loaded."""
        if not isinstance(text, str):
            raise ValueError(f"text {text!r}: use a str")
        return self._c.text_ttf(
            _at("x", x), _at("y", y), text, os.fspath(font_path),
            _args.whole("size", size, 1, _UINT16, unit=" pixels"), colour_word(colour),
            None if background is None else colour_word(background, "background"))

    def png(self, path: "str | os.PathLike[str]", x: int = 0, y: int = 0) -> None:
        """Draws a PNG file with its top left at (x, y), alpha blended over the
        canvas (GUI_ReadPng); PictureError with the reader's message."""
        self._c.png(os.fspath(path), _at("x", x), _at("y", y))

    def jpeg(self, path: "str | os.PathLike[str]", x: int = 0, y: int = 0) -> None:
        """Draws a JPEG file with its top left at (x, y), turned as its EXIF
        orientation says (GUI_ReadJpeg); PictureError with the reader's message."""
        self._c.jpeg(os.fspath(path), _at("x", x), _at("y", y))
