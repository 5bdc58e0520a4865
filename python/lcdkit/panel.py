"""Panel: the display module, on the Pi's Linux backend or the emulated one."""

from __future__ import annotations

import importlib
import os
import sys
from dataclasses import dataclass
from types import ModuleType
from typing import (TYPE_CHECKING, Iterator, List, Literal, Optional, Tuple, Union, cast,
                    get_args)

from . import _args
from ._images import ImageLike, pillow_core, pixels
from .colours import Colour, colour as colour_word
from .errors import ModuleError

if TYPE_CHECKING:
    from . import _panel_linux

BACKENDS = ("linux", "emulator")
_EXTENSIONS = {"linux": "_panel_linux", "emulator": "_panel_sim"}

EventKind = Literal["down", "move", "up"]
GestureKind = Literal[
    "swipe up", "swipe down", "swipe left", "swipe right", "long press", "double click", "tap"
]
GESTURES: Tuple[GestureKind, ...] = get_args(GestureKind)

# The longest wait of one sleep: millis() counts 32 bits of milliseconds.
_LONGEST_SLEEP_S = (2**32 - 1) / 1000


@dataclass(frozen=True)
class TouchEvent:
    """A finger's down, move or up, in the image's axes; time_ms is the
    module's clock (millis())."""

    kind: EventKind
    x: int
    y: int
    time_ms: int


@dataclass(frozen=True)
class Gesture:
    """One of GESTURES, at its touch's down point (a double click: the
    first tap's), in the image's axes."""

    kind: GestureKind
    x: int
    y: int
    time_ms: int


class _Opened:
    """The Panel that has the module now, and its backend: one at a time."""

    panel: "Optional[Panel]" = None


def _backend_name(backend: Optional[str]) -> str:
    name = backend or os.environ.get("LCDKIT_BACKEND") or "linux"
    if name not in BACKENDS:
        raise ValueError(f'backend "{name}": use "linux" (the Pi) or "emulator"')
    return name


def backend_module(backend: Optional[str] = None) -> ModuleType:
    """The extension of a backend: "linux" (the Pi) or "emulator"; None reads
    LCDKIT_BACKEND, and without it is "linux". Never the emulator unless asked."""
    name = _backend_name(backend)
    opened = _Opened.panel
    if opened is not None and opened.backend != name:
        raise ModuleError(
            f"this process already uses the {opened.backend} backend; one process drives one module"
        )
    return importlib.import_module(f"lcdkit.{_EXTENSIONS[name]}")


def _forget_open_panel() -> None:
    """The emulated module was reset: the Panel that had it is closed."""
    if _Opened.panel is not None:
        _Opened.panel._module.forget()
        _Opened.panel = None


_LINUX_HINT = (
    "\n(on a PC without the module, choose the emulated one: "
    'Panel(backend="emulator") or LCDKIT_BACKEND=emulator)'
)


class Panel:
    """The 320 x 480 display module: panel, touch and backlight.

    Panel() starts GPIO, SPI, the backlight and I2C, initialises the panel
    and, with touch=True, the touch controller; ModuleError carries what the
    library printed when that fails. close() (or the end of a with block)
    gives the module up, so a new Panel may start it again. rotation (0, 90,
    180, 270) turns images and touches alike: at 90 a 480 x 320 landscape
    image is shown upright and touches arrive in its axes.

    Every method may be called from any thread (gpiozero's callbacks
    included): calls that touch the bus take the module's one lock in turn,
    with the GIL released while they work.
    """

    def __init__(self, backend: Optional[str] = None, touch: bool = True, rotation: int = 0) -> None:
        self.backend = _backend_name(backend)
        ext = backend_module(self.backend)
        degrees = _args.rotation(rotation)
        if self.backend == "emulator":
            from . import emulator

            emulator._start()
        self._module: "_panel_linux.Module" = ext.Module()
        self._module.rotation = degrees
        sys.stdout.flush()
        sys.stderr.flush()
        try:
            self._module.start(bool(touch))
        except ModuleError as error:
            if self.backend == "linux":
                raise ModuleError(str(error) + _LINUX_HINT) from None
            raise
        _Opened.panel = self

    def __enter__(self) -> "Panel":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        """Sends what is still queued and gives the module up: a new Panel
        may start it (either backend); this one raises ModuleError from now on."""
        self._module.stop()
        if _Opened.panel is self:
            _Opened.panel = None

    @property
    def ok(self) -> bool:
        """False once an SPI write has failed since the start (sticky, as
        DEV_SPI_Ok): the panel may miss pixels, and every show sends the
        whole frame."""
        return self._module.ok

    @property
    def rotation(self) -> int:
        return self._module.rotation

    @rotation.setter
    def rotation(self, degrees: int) -> None:
        self._module.rotation = _args.rotation(degrees)

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height) of the images show takes at this rotation."""
        return self._module.width, self._module.height

    def show(
        self, image: "ImageLike | Canvas", full: bool = False,
        box: Optional[Tuple[int, int, int, int]] = None,
    ) -> int:
        """Shows a Pillow image (any mode), a numpy uint16 (H, W) RGB565 or uint8
        (H, W, 3) RGB array, bytes in the panel's order, or a Canvas, of the
        panel's size at its rotation (a Canvas: Canvas(320, 480) drawn at the
        panel's rotation). Sends only what changed since the last show (the
        first sends all), everything with full=True, or only box (left, top,
        right, bottom; right and bottom excluded). Returns the pixels sent;
        ModuleError when an SPI write failed (the next show sends all)."""
        from .canvas import Canvas

        area = _args.box(box)
        full = bool(full)
        if isinstance(image, Canvas):
            c = image._c
            return self._module.show_memory(c.cells, c.memory_width, c.memory_height, c.rotation,
                                            c.mirror, area, full)
        core = pillow_core(image)
        if core is not None:
            return self._module.show_rows(core, area, full)
        w, h = self.size
        data, fmt, iw, ih = pixels(image, w, h)
        return self._module.show_buffer(data, fmt, iw, ih, area, full)

    def clear(self, colour: Colour) -> None:
        """Fills the panel with one colour (st7796_clear)."""
        self._module.clear(colour_word(colour))

    def fill(self, x0: int, y0: int, x1: int, y1: int, colour: Colour) -> None:
        """st7796_draw_rectangle on the panel itself (panel axes, corners included)."""
        self._module.fill_rect(_args.whole("x0", x0, 0, 0xFFFF), _args.whole("y0", y0, 0, 0xFFFF),
                               _args.whole("x1", x1, 0, 0xFFFF), _args.whole("y1", y1, 0, 0xFFFF),
                               colour_word(colour))

    def backlight(self, level: int) -> None:
        """The backlight's PWM value, 0 (off) to 1024 (full)."""
        self._module.backlight(_args.whole("level", level))

    def display_sleep(self) -> None:
        """Display off, panel asleep, backlight off (st7796_sleep); the picture is kept."""
        self._module.display_sleep()

    def display_wake(self) -> None:
        """Panel awake and on, backlight at its last level (st7796_wake)."""
        self._module.display_wake()

    def millis(self) -> int:
        """The module's clock in milliseconds (emulated time on the emulator);
        it wraps at 2**32 (49.7 days), as millis() does in C."""
        return self._module.millis()

    def sleep(self, seconds: float) -> None:
        """Waits on the module's clock (at once in the emulator's virtual
        time), without holding the module's lock."""
        wait = _args.seconds("seconds", seconds, _LONGEST_SLEEP_S)
        self._module.sleep_ms(round(wait * 1000))

    def poll(self) -> List[Union[TouchEvent, Gesture]]:
        """The touch events and gestures waiting now, without waiting."""
        return [
            Gesture(cast(GestureKind, kind), x, y, t) if kind in GESTURES
            else TouchEvent(cast(EventKind, kind), x, y, t)
            for kind, x, y, t in self._module.poll()
        ]

    def touches(
        self, timeout: Optional[float] = None, poll_interval: float = 0.01
    ) -> Iterator[Union[TouchEvent, Gesture]]:
        """Touch events and gestures as they come, polling every poll_interval;
        ends once timeout seconds (module time) pass without one (None: never).
        Draw between items: the loop is yours."""
        limit_ms = None if timeout is None else _args.seconds("timeout", timeout, _LONGEST_SLEEP_S) * 1000
        interval = _args.seconds("poll_interval", poll_interval, _LONGEST_SLEEP_S)
        interval_ms = max(1, round(interval * 1000))
        last = self.millis()
        while True:
            items = self.poll()
            if items:
                yield from items
                last = self.millis()
            elif limit_ms is not None and self._module.elapsed(self.millis(), last) >= limit_ms:
                return
            else:
                self._module.sleep_ms(interval_ms)

    def report(self) -> Optional[List[Tuple[int, int]]]:
        """One raw report of the touch controller (panel axes), as get_touch_data
        gives it: None without a new report with a point (a lift included)."""
        return self._module.report()

    def _flush_c_frame(self, cells: object) -> None:
        """st7796_flush of a whole frame already in the panel's order (benchmarks)."""
        self._module.flush_cells(cells)


if TYPE_CHECKING:
    from .canvas import Canvas
