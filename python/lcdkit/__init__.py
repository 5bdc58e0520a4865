"""lcdkit: the 320 x 480 ST7796 + FT6336U touch display module from Python.

Panel drives the module (the Pi's Linux backend, or the emulated module on a
PC with backend="emulator" or LCDKIT_BACKEND=emulator), Canvas draws with the
C library's Paint, emulator looks inside the emulated module.
"""

from .canvas import (
    MIRROR_HORIZONTAL,
    MIRROR_NONE,
    MIRROR_ORIGIN,
    MIRROR_VERTICAL,
    TRANSPARENT,
    Canvas,
)
from ._paint import __version__
from .colours import BLACK, BLUE, CYAN, GRAY, GREEN, MAGENTA, RED, WHITE, YELLOW, Colour, rgb565
from .errors import (BmpError, EmulatorError, FontError, ImageError, LcdkitError, ModuleError,
                     PictureError)
from .panel import GESTURES, EventKind, Gesture, GestureKind, Panel, TouchEvent

__all__ = [
    "__version__",
    "BLACK", "BLUE", "CYAN", "GRAY", "GREEN", "MAGENTA", "RED", "WHITE", "YELLOW", "Colour",
    "rgb565",
    "Canvas", "MIRROR_NONE", "MIRROR_HORIZONTAL", "MIRROR_VERTICAL", "MIRROR_ORIGIN",
    "TRANSPARENT", "BmpError", "EmulatorError", "ImageError", "LcdkitError", "ModuleError",
    "FontError", "PictureError",
    "GESTURES", "EventKind", "Gesture", "GestureKind", "Panel", "TouchEvent",
]
