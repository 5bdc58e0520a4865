"""Pillow images, numpy arrays and bytes as (buffer, format, width, height)
for the extensions, which convert them to RGB565 in C++."""

from __future__ import annotations

import sys
from typing import TYPE_CHECKING, Any, Optional, Tuple, Union

from .errors import ImageError

if TYPE_CHECKING:
    import numpy.typing as npt
    from PIL import Image

    ImageLike = Union[Image.Image, npt.NDArray[Any], bytes, bytearray, memoryview]
else:
    ImageLike = Any

# Pillow modes whose bytes the extensions read as they are; others are
# converted to RGB by Pillow first.
_DIRECT_MODES = {"RGB": "rgb888", "L": "gray8"}
_ROWS_MODES = ("RGB", "RGBA", "RGBX")


def _pillow_image(image: object) -> "Optional[Image.Image]":
    """image if it is a Pillow image (Pillow is imported already if so)."""
    module = sys.modules.get("PIL.Image")
    return image if module is not None and isinstance(image, module.Image) else None


def pillow_core(image: object) -> Optional[object]:
    """The image core of a Pillow image of 4 bytes a pixel, whose rows the
    extensions read in place (they hold the core for the call, so the image
    may be given a new one meanwhile), or None when this Pillow does not
    list its rows."""
    pillow = _pillow_image(image)
    if pillow is None or pillow.mode not in _ROWS_MODES:
        return None
    pillow.load()
    core: object = pillow.im
    ptrs = getattr(core, "unsafe_ptrs", None)
    if not ptrs or not dict(ptrs).get("image32"):
        return None
    return core


def contiguous_bytes(data: Union[bytes, bytearray, memoryview]) -> Union[bytes, bytearray, memoryview]:
    """data as one block of bytes: a strided or multi-byte view is copied."""
    view = memoryview(data)
    return data if view.c_contiguous and view.itemsize == 1 else view.tobytes()


def pixels(image: object, width: int, height: int) -> Tuple[Any, str, int, int]:
    """(buffer, format, width, height) of a Pillow image, a numpy uint16 (H, W)
    RGB565 array, a numpy uint8 (H, W, 3) RGB array, or bytes in the panel's
    order (two bytes a pixel, high byte first) of width x height pixels."""
    if isinstance(image, (bytes, bytearray, memoryview)):
        return contiguous_bytes(image), "cells", width, height
    pillow = _pillow_image(image)
    if pillow is not None:
        w, h = pillow.size
        if pillow.mode not in _DIRECT_MODES:
            pillow = pillow.convert("RGB")
        return pillow.tobytes(), _DIRECT_MODES[pillow.mode], w, h
    import numpy as np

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
