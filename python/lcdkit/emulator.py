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
from typing import TYPE_CHECKING, List, Literal, Optional, Tuple, cast

from . import _args, _panel_sim
from .panel import _forget_open_panel, backend_module

if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt
    from PIL import Image

Fault = Literal["gpio", "spi", "i2c", "i2c-read", "isr"]
Board = Literal["none", "pi3", "pi4", "pi5"]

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
    if script is not None and not isinstance(script, str):
        raise ValueError(f"script {script!r}: use the touch script's text, or None")
    _default = None if script is None else (script, _args.whole("run_ms", run_ms, 0))


def _text(name: str, value: object) -> str:
    if not isinstance(value, str):
        raise ValueError(f"{name} {value!r}: use a str")
    return value


def _ready() -> None:
    """The emulated backend started: its settings are read at the first call."""
    global _started
    backend_module("emulator")
    if not _started:
        if _default is not None:
            _panel_sim.set_program_default(*_default)
        _panel_sim.start()
        _started = True


_start = _ready


def reset() -> None:
    """Back to power-on, as a new process finds the module: clock 0, frame
    memory 0, no touches, faults or trace; an open Panel is closed (it
    raises ModuleError from now on), so a test opens a fresh one. The
    LCDSIM_* settings are not read again."""
    _ready()
    _forget_open_panel()
    _panel_sim.reset()


def frame() -> "npt.NDArray[np.uint16]":
    """The panel's frame memory as written: numpy uint16 (480, 320) RGB565."""
    _ready()
    return _panel_sim.frame()


def glass() -> "npt.NDArray[np.uint16]":
    """What a viewer sees (colour order, inversion, sleep, backlight off applied), as frame()."""
    _ready()
    return _panel_sim.glass()


def frame_image() -> "Image.Image":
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
    _ready()
    _panel_sim.load_touch_script(_text("script", script))


def now_ms() -> int:
    _ready()
    return _panel_sim.now_ms()


def now_us() -> int:
    """Emulated time in microseconds: with a board, the bus time spent so far."""
    _ready()
    return _panel_sim.now_us()


def set_board(board: Board) -> None:
    """The board the bus-time model charges: "none", "pi3", "pi4" or "pi5"."""
    _ready()
    _panel_sim.set_board(_text("board", board))


def board() -> Board:
    _ready()
    return cast(Board, _panel_sim.board())


def trace() -> List[str]:
    """Bus trace lines since the first emulator call (or clear_trace())."""
    _ready()
    return _panel_sim.trace()


def clear_trace() -> None:
    _ready()
    _panel_sim.clear_trace()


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
    _ready()
    return _panel_sim.commands()


def faults() -> List[str]:
    """The panel controller's protocol faults, one line each."""
    _ready()
    return _panel_sim.faults()


def inject(fault: Fault) -> None:
    """A fault on demand: "gpio", "spi", "i2c", "i2c-read" or "isr"; "spi"
    also fails the writes from now on, as a transfer that times out."""
    _ready()
    _panel_sim.inject(_text("fault", fault))


def clear_faults() -> None:
    """Ends every injected fault (a refused pin stays refused)."""
    _ready()
    _panel_sim.clear_faults()


def refuse_pin(pin: int) -> None:
    """The GPIO line is held by another program, as a refused request on the Pi."""
    _ready()
    _panel_sim.refuse_pin(_args.whole("pin", pin, -2**31, 2**31 - 1))


def write_png(path: "str | os.PathLike[str]") -> None:
    _ready()
    _panel_sim.write_png(os.fspath(path))
