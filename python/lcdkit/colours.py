"""Colours: RGB565 words as the C library's callers write them, or as
Pillow users write them ("red", "#ff8000", (255, 128, 0))."""

from __future__ import annotations

from typing import Tuple, Union

WHITE = 0xFFFF
BLACK = 0x0000
RED = 0xF800
GREEN = 0x07E0
BLUE = 0x001F
YELLOW = 0xFFE0
CYAN = 0x07FF
MAGENTA = 0xF81F
GRAY = 0x8430

# An RGB565 word, a colour name or "#rrggbb" as Pillow reads them, or an
# (r, g, b) of 0 to 255 each.
Colour = Union[int, str, Tuple[int, int, int]]


def rgb565(red: int, green: int, blue: int) -> int:
    """The RGB565 word of an 8-bit-per-channel colour (low bits dropped)."""
    for name, value in (("red", red), ("green", green), ("blue", blue)):
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 255:
            raise ValueError(f"{name} {value!r}: use 0 to 255")
    return (red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3


def colour(value: object, name: str = "colour") -> int:
    """The RGB565 word of a Colour; ValueError names the argument."""
    if isinstance(value, int) and not isinstance(value, bool):
        if not 0 <= value <= 0xFFFF:
            raise ValueError(f"{name} {value}: an RGB565 word is 0 to 0xffff")
        return value
    if isinstance(value, str):
        from PIL import ImageColor

        try:
            rgb = ImageColor.getrgb(value)
        except ValueError:
            raise ValueError(f'{name} "{value}": use a colour name ("red"), "#rrggbb", '
                             "(r, g, b) or an RGB565 word") from None
        return rgb565(*rgb[:3])
    if isinstance(value, tuple) and len(value) == 3:
        try:
            return rgb565(*value)
        except ValueError as error:
            raise ValueError(f"{name} {value!r}: {error}") from None
    raise ValueError(f"{name} {value!r}: use an RGB565 word, a colour name (\"red\"), "
                     '"#rrggbb" or (r, g, b)')
