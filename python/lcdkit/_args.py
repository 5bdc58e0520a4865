"""Checks of a caller's arguments: each failure names the argument and what
it takes, before anything reaches the extensions."""

from __future__ import annotations

import math
import numbers
from typing import Optional, Tuple, Type

from .errors import ImageError

ROTATIONS = (0, 90, 180, 270)


def whole(name: str, value: object, low: Optional[int] = None, high: Optional[int] = None,
          error: Type[ValueError] = ValueError, unit: str = "") -> int:
    """value as an int from low to high (either may be open)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise error(f"{name} {value!r}: use a whole number")
    number = int(value)
    if (low is not None and number < low) or (high is not None and number > high):
        if high is None:
            expected = f"{low} or more"
        elif low is None:
            expected = f"{high} or less"
        else:
            expected = f"{low} to {high}"
        raise error(f"{name} {number}: use {expected}{unit}")
    return number


def int32(name: str, value: object) -> int:
    """A whole number the extension checks further (a font size, a mirror)."""
    return whole(name, value, -2**31, 2**31 - 1)


def seconds(name: str, value: object, longest: float) -> float:
    """A time in seconds: a finite number from 0 to longest."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError(f"{name} {value!r}: use a number of seconds")
    number = float(value)
    if math.isnan(number) or number < 0 or number > longest:
        raise ValueError(f"{name} {value!r}: use 0 to {longest:g} seconds")
    return number


def rotation(value: object) -> int:
    degrees = whole("rotation", value, error=ImageError)
    if degrees not in ROTATIONS:
        raise ImageError(f"rotation {degrees}: use 0, 90, 180 or 270 (degrees clockwise)")
    return degrees


def box(value: object) -> Optional[Tuple[int, int, int, int]]:
    """None, or (left, top, right, bottom) as whole numbers of 0 or more."""
    if value is None:
        return None
    if not isinstance(value, (tuple, list)) or len(value) != 4:
        raise ImageError(f"box {value!r}: use (left, top, right, bottom), right and bottom "
                         "excluded")
    left, top, right, bottom = (whole(f"box {side}", v, 0, 0xFFFF, ImageError)
                                for side, v in zip(("left", "top", "right", "bottom"), value))
    return left, top, right, bottom
