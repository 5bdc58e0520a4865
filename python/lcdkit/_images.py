"""Pillow images, numpy arrays and bytes as (buffer, format, width, height)
for the extensions, which convert them to RGB565 in C++."""

from __future__ import annotations

from typing import Any, Tuple

from .errors import ImageError

# Pillow modes whose bytes the extensions read as they are; others are
# converted to RGB by Pillow first.
_DIRECT_MODES = {"RGB": "rgb888", "L": "gray8"}
_ROWS_MODES = ("RGB", "RGBA", "RGBX")


def pillow_rows(image: Any) -> int | None:
    """The address of Pillow's row table for a 4-byte-per-pixel image (no
    copy), or None when this Pillow does not offer it."""
    if image.mode not in _ROWS_MODES:
        return None
    image.load()
    ptrs = getattr(image.im, "unsafe_ptrs", None)
    if not ptrs:
        return None
    table = dict(ptrs)
    return table.get("image32") or None


def pixels(image: Any, width: int, height: int) -> Tuple[Any, str, int, int]:
    """(buffer, format, width, height) of a Pillow image, a numpy uint16 (H, W)
    RGB565 array, a numpy uint8 (H, W, 3) RGB array, or bytes in the panel's
    order (two bytes a pixel, high byte first) of width x height pixels."""
    if isinstance(image, (bytes, bytearray, memoryview)):
        return image, "cells", width, height
    if hasattr(image, "mode") and hasattr(image, "size"):  # Pillow
        w, h = image.size
        if image.mode not in _DIRECT_MODES:
            image = image.convert("RGB")
        return image.tobytes(), _DIRECT_MODES[image.mode], w, h
    try:
        import numpy as np
    except ImportError as error:  # pragma: no cover - numpy is a dependency
        raise ImageError(f"cannot show a {type(image).__name__}") from error
    if isinstance(image, np.ndarray):
        if image.dtype == np.uint16 and image.ndim == 2:
            h, w = image.shape
            return np.ascontiguousarray(image), "rgb565", w, h
        if image.dtype == np.uint8 and image.ndim == 3 and image.shape[2] == 3:
            h, w, _ = image.shape
            return np.ascontiguousarray(image), "rgb888", w, h
        raise ImageError(
            f"a numpy array of {image.dtype} with shape {image.shape}: use uint16 (H, W) "
            "RGB565 or uint8 (H, W, 3) RGB"
        )
    raise ImageError(
        f"cannot show a {type(image).__name__}: use a Pillow image, a numpy array, "
        "bytes or a Canvas"
    )
