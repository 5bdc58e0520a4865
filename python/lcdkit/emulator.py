"""The emulated display module, for programs and tests on a PC.

Every LCDSIM_* setting of the C programs applies (LCDSIM_TOUCHES, LCDSIM_PNG,
LCDSIM_TRACE, LCDSIM_WINDOW, LCDSIM_BOARD, ...); a wrong one raises
EmulatorError with the emulator's message. Unlike a C demo, a Python program
gets no built-in touch script and no run end of its own unless it asks for
them with program_default() (LCDSIM_TOUCHES and LCDSIM_RUN_MS still win);
when a run end comes, the process ends there as a C program's does, after
Python's output is flushed.
"""

from __future__ import annotations

import os
from typing import Any, List, Optional, Tuple

from .panel import backend_module

_default: Optional[Tuple[str, int]] = ("", 0)
_started = False


def program_default(script: Optional[str] = "", run_ms: int = 0) -> None:
    """The touch script and run end (emulated ms, 0: none) this program uses
    unless LCDSIM_TOUCHES and LCDSIM_RUN_MS say otherwise; script None keeps
    the emulator's built-in script and its end, as the C touch demo has.
    Call it before the Panel is opened."""
    global _default
    if _started:
        raise RuntimeError("program_default() comes before the first Panel or emulator call")
    _default = None if script is None else (script, run_ms)


def _ext() -> Any:
    global _started
    ext = backend_module("emulator")
    if not _started:
        if _default is not None:
            ext.set_program_default(*_default)
        ext.check_environment()
        _started = True
    return ext


_start = _ext


def frame() -> Any:
    """The panel's frame memory as written: numpy uint16 (480, 320) RGB565."""
    return _ext().frame()


def glass() -> Any:
    """What a viewer sees (colour order, inversion, sleep, backlight off applied), as frame()."""
    return _ext().glass()


def frame_image() -> Any:
    """The glass as a Pillow RGB image."""
    import numpy as np
    from PIL import Image

    words = glass()
    rgb = np.empty(words.shape + (3,), dtype=np.uint8)
    for i, (shift, bits) in enumerate(((11, 5), (5, 6), (0, 5))):
        v = (words >> shift) & ((1 << bits) - 1)
        rgb[..., i] = (v << (8 - bits)) | (v >> (2 * bits - 8))
    return Image.fromarray(rgb, "RGB")


def touch(script: str) -> None:
    """Queues touches in the touch-script format ("<ms> <x> <y> [<x2> <y2>]",
    "<ms> up", panel coordinates; <ms> is emulated time since power-on, see
    now_ms()). The first call drops the LCDSIM_TOUCHES script."""
    _ext().load_touch_script(script)


def now_ms() -> int:
    return _ext().now_ms()


def now_us() -> int:
    """Emulated time in microseconds: with a board, the bus time spent so far."""
    return _ext().now_us()


def set_board(board: str) -> None:
    """The board the bus-time model charges: "none", "pi3", "pi4" or "pi5"."""
    _ext().set_board(board)


def board() -> str:
    return _ext().board()


def trace() -> List[str]:
    """Bus trace lines since the first emulator call (or clear_trace())."""
    return _ext().trace()


def clear_trace() -> None:
    _ext().clear_trace()


def spi_data_bytes(lines: Optional[List[str]] = None) -> int:
    """Bytes sent with D/C high (pixel data and parameters) in trace lines."""
    total = 0
    for line in trace() if lines is None else lines:
        fields = line.split()
        if len(fields) > 4 and fields[1] == "spi" and fields[3] == "dc=1":
            total += int(fields[4])
    return total


def commands() -> List[Tuple[int, bytes]]:
    """Every command the panel controller received, with its parameters."""
    return _ext().commands()


def faults() -> List[str]:
    """The panel controller's protocol faults, one line each."""
    return _ext().faults()


def inject(fault: str) -> None:
    """A fault on demand: "gpio", "spi", "i2c", "i2c-read" or "isr"."""
    _ext().inject(fault)


def refuse_pin(pin: int) -> None:
    """The GPIO line is held by another program, as a refused request on the Pi."""
    _ext().refuse_pin(pin)


def write_png(path: "str | os.PathLike[str]") -> None:
    _ext().write_png(os.fspath(path))
