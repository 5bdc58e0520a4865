"""Panel: the display module, on the Pi's Linux backend or the emulated one."""

from __future__ import annotations

import importlib
import os
import sys
from dataclasses import dataclass
from typing import Any, Iterator, List, Optional, Tuple, Union

from ._images import pillow_rows, pixels
from .errors import ModuleError

BACKENDS = ("linux", "emulator")
_EXTENSIONS = {"linux": "_panel_linux", "emulator": "_panel_sim"}
_opened: Optional[str] = None

GESTURES = (
    "swipe up", "swipe down", "swipe left", "swipe right", "long press", "double click", "tap",
)


@dataclass(frozen=True)
class TouchEvent:
    """A finger's down, move or up, in the image's axes; time_ms is the
    module's clock (millis())."""

    kind: str  # "down", "move" or "up"
    x: int
    y: int
    time_ms: int


@dataclass(frozen=True)
class Gesture:
    """One of GESTURES, at its touch's down point (a double click: the
    first tap's), in the image's axes."""

    kind: str
    x: int
    y: int
    time_ms: int


def backend_module(backend: Optional[str] = None) -> Any:
    """The extension of a backend: "linux" (the Pi) or "emulator"; None reads
    LCDKIT_BACKEND, and without it is "linux". Never the emulator unless asked."""
    name = backend or os.environ.get("LCDKIT_BACKEND") or "linux"
    if name not in BACKENDS:
        raise ValueError(f'backend "{name}": use "linux" (the Pi) or "emulator"')
    global _opened
    if _opened is not None and _opened != name:
        raise ModuleError(
            f"this process already uses the {_opened} backend; one process drives one module"
        )
    _opened = name
    return importlib.import_module(f"lcdkit.{_EXTENSIONS[name]}")


_LINUX_HINT = (
    "\n(on a PC without the module, choose the emulated one: "
    'Panel(backend="emulator") or LCDKIT_BACKEND=emulator)'
)


class Panel:
    """The 320 x 480 display module: panel, touch and backlight.

    Panel() starts GPIO, SPI, the backlight and I2C, initialises the panel
    and, with touch=True, the touch controller; ModuleError carries what the
    library printed when that fails. Use it as a context manager to end the
    module. rotation (0, 90, 180, 270) turns images and touches alike: at 90
    a 480 x 320 landscape image is shown upright and touches arrive in its
    axes.
    """

    def __init__(self, backend: Optional[str] = None, touch: bool = True, rotation: int = 0) -> None:
        self.backend = backend or os.environ.get("LCDKIT_BACKEND") or "linux"
        self._ext = backend_module(self.backend)
        if self.backend == "emulator":
            from . import emulator

            emulator._start()
        self._module = self._ext.Module()
        self._module.rotation = rotation
        sys.stdout.flush()
        sys.stderr.flush()
        try:
            self._module.start(touch)
        except ModuleError as error:
            if self.backend == "linux":
                raise ModuleError(str(error) + _LINUX_HINT) from None
            raise
        self._closed = False

    def __enter__(self) -> "Panel":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        """Sends what is still queued; the devices are the process's until it ends."""
        if not self._closed:
            self._module.stop()
            self._closed = True

    @property
    def rotation(self) -> int:
        return self._module.rotation

    @rotation.setter
    def rotation(self, degrees: int) -> None:
        self._module.rotation = degrees

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height) of the images show takes at this rotation."""
        return self._module.width, self._module.height

    def show(
        self, image: Any, full: bool = False, box: Optional[Tuple[int, int, int, int]] = None
    ) -> int:
        """Shows a Pillow image (any mode), a numpy uint16 (H, W) RGB565 or uint8
        (H, W, 3) RGB array, bytes in the panel's order, or a Canvas, of the
        panel's size at its rotation. Sends only what changed since the last
        show (the first sends all), everything with full=True, or only box
        (left, top, right, bottom; right and bottom excluded). Returns the
        pixels sent."""
        from .canvas import Canvas

        w, h = self.size
        if isinstance(image, Canvas):
            return self._module.show_memory(image.cells, image.rotation, box, full)
        rows = pillow_rows(image) if hasattr(image, "im") else None
        if rows is not None:
            iw, ih = image.size
            return self._module.show_rows(rows, iw, ih, box, full)
        data, fmt, iw, ih = pixels(image, w, h)
        return self._module.show_buffer(data, fmt, iw, ih, box, full)

    def clear(self, colour: int) -> None:
        """Fills the panel with one RGB565 colour (st7796_clear)."""
        self._module.clear(colour)

    def fill(self, x0: int, y0: int, x1: int, y1: int, colour: int) -> None:
        """st7796_draw_rectangle on the panel itself (panel axes, corners included)."""
        self._module.fill_rect(x0, y0, x1, y1, colour)

    def backlight(self, level: int) -> None:
        """The backlight's PWM value, 0 (off) to 1024 (full)."""
        self._module.backlight(level)

    def display_sleep(self) -> None:
        """Display off, panel asleep, backlight off (st7796_sleep); the picture is kept."""
        self._module.display_sleep()

    def display_wake(self) -> None:
        """Panel awake and on, backlight at its last level (st7796_wake)."""
        self._module.display_wake()

    def millis(self) -> int:
        """The module's clock in milliseconds (emulated time on the emulator)."""
        return self._module.millis()

    def sleep(self, seconds: float) -> None:
        """Waits on the module's clock (at once in the emulator's virtual time)."""
        self._module.sleep_ms(max(0, round(seconds * 1000)))

    def poll(self) -> List[Union[TouchEvent, Gesture]]:
        """The touch events and gestures waiting now, without waiting."""
        return [
            (Gesture if kind in GESTURES else TouchEvent)(kind, x, y, t)
            for kind, x, y, t in self._module.poll()
        ]

    def touches(
        self, timeout: Optional[float] = None, poll_interval: float = 0.01
    ) -> Iterator[Union[TouchEvent, Gesture]]:
        """Touch events and gestures as they come, polling every poll_interval;
        ends once timeout seconds (module time) pass without one (None: never).
        Draw between items: the loop is yours."""
        interval_ms = max(1, round(poll_interval * 1000))
        last = self.millis()
        while True:
            items = self.poll()
            if items:
                yield from items
                last = self.millis()
            elif timeout is not None and self.millis() - last >= timeout * 1000:
                return
            else:
                self._module.sleep_ms(interval_ms)

    def report(self) -> Optional[List[Tuple[int, int]]]:
        """One raw report of the touch controller (panel axes), as get_touch_data
        gives it: None without a new report with a point (a lift included)."""
        return self._module.report()

    def _flush_c_frame(self, cells: Any) -> None:
        """st7796_flush of a whole frame already in the panel's order (benchmarks)."""
        self._module.flush_cells(cells)
