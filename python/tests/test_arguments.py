"""Arguments as Python users write them: colours in Pillow's forms, and a
wrong argument of any kind is a ValueError (or ImageError) that names it."""

from __future__ import annotations

import itertools
import math
import re
import tomllib
from pathlib import Path
from typing import Any, Callable, List, Tuple, Type

import numpy as np
import pytest

import lcdkit
from conftest import SOURCE_DIR
from lcdkit import Panel, emulator

W, H = 320, 480

# (colour as written, its RGB565 word)
COLOURS: List[Tuple[lcdkit.Colour, int]] = [("red", lcdkit.RED), ("#00ff00", lcdkit.GREEN), ((0, 0, 255), lcdkit.BLUE),
           ("white", lcdkit.WHITE), ("#808080", lcdkit.rgb565(128, 128, 128)),
           (lcdkit.MAGENTA, lcdkit.MAGENTA)]


@pytest.mark.parametrize("colour,word", COLOURS, ids=[str(c[0]) for c in COLOURS])
def test_a_colour_is_taken_in_each_form(fresh: Panel, colour: lcdkit.Colour, word: int) -> None:
    canvas = lcdkit.Canvas(8, 8, background=colour)
    assert (canvas.to_array() == word).all()
    canvas.clear(lcdkit.BLACK)
    canvas.text(0, 0, "|", 8, ink=colour, paper="black")
    assert set(np.unique(canvas.to_array())) == {0, word}
    fresh.clear(colour)
    assert (emulator.frame() == word).all()
    fresh.fill(0, 0, 9, 9, "black")
    assert (emulator.frame()[:10, :10] == 0).all()


# (call, the exception, what its message must begin with)
Call = Tuple[Callable[[Any], object], Type[Exception], str]

# (call on a panel, the exception, what its message must begin with)
PANEL_CALLS: List[Call] = [
    (lambda p: p.show(bytes(W * H * 2), box=(-1, 0, 10, 10)), lcdkit.ImageError, "box left -1"),
    (lambda p: p.show(bytes(W * H * 2), box=(0, 0.5, 10, 10)), lcdkit.ImageError, "box top 0.5"),
    (lambda p: p.show(bytes(W * H * 2), box=(0, 0, 10)), lcdkit.ImageError, "box (0, 0, 10)"),
    (lambda p: setattr(p, "rotation", -90), lcdkit.ImageError, "rotation -90: use 0, 90"),
    (lambda p: setattr(p, "rotation", 90.0), lcdkit.ImageError, "rotation 90.0"),
    (lambda p: p.clear(-1), ValueError, "colour -1: an RGB565 word is 0 to 0xffff"),
    (lambda p: p.clear("nope"), ValueError, 'colour "nope": use a colour name'),
    (lambda p: p.clear((256, 0, 0)), ValueError, "colour (256, 0, 0): red 256"),
    (lambda p: p.fill(-1, 0, 5, 5, 0), ValueError, "x0 -1: use 0 to 65535"),
    (lambda p: p.backlight(1.5), ValueError, "level 1.5"),
    (lambda p: p.sleep(1e10), ValueError, "seconds 10000000000.0"),
    (lambda p: p.sleep(math.nan), ValueError, "seconds nan"),
    (lambda p: p.sleep(-1), ValueError, "seconds -1"),
    (lambda p: next(p.touches(timeout=math.nan)), ValueError, "timeout nan"),
    (lambda p: next(p.touches(timeout=-1)), ValueError, "timeout -1"),
    (lambda p: next(p.touches(poll_interval=math.inf)), ValueError, "poll_interval inf"),
]

CANVAS_CALLS: List[Call] = [
    (lambda c: c.rectangle(0, 0, 1.5, 2), ValueError, "x1 1.5: use a whole number"),
    (lambda c: c.text(0, 0, "x", 16, ink="nope"), ValueError, 'ink "nope"'),
    (lambda c: c.text(0, 0, "x", 16, paper=-5), ValueError, "paper -5"),
    (lambda c: c.circle(0, 0, 5, width=0), ValueError, "width 0: use 1 to 8 pixels"),
    (lambda c: c.time(0, 0, 300, 0, 0), ValueError, "hour 300: use 0 to 255"),
    (lambda c: c.number(0, 0, 2**40), ValueError, "value 1099511627776"),
    (lambda c: c.char(0, 0, "ab"), ValueError, "char 'ab': use one ASCII character"),
    (lambda c: lcdkit.Canvas(-1, 10), ValueError, "width -1: use 1 to 65535"),
    (lambda c: lcdkit.Canvas(10, 10, rotation=-90), lcdkit.ImageError, "rotation -90"),
    (lambda c: emulator.touch(b"10 5 5"), ValueError, "script b'10 5 5': use a str"),  # type: ignore[arg-type]
    (lambda c: emulator.inject(1), ValueError, "fault 1: use a str"),  # type: ignore[arg-type]
    (lambda c: emulator.refuse_pin(2.5), ValueError, "pin 2.5: use a whole number"),  # type: ignore[arg-type]
]


@pytest.mark.parametrize("call,kind,message", PANEL_CALLS + CANVAS_CALLS,
                         ids=[m for _, _, m in PANEL_CALLS + CANVAS_CALLS])
def test_a_wrong_argument_is_named(fresh: Panel, call: Callable[[Any], object],
                                   kind: Type[Exception], message: str) -> None:
    target = fresh if (call, kind, message) in PANEL_CALLS else lcdkit.Canvas(10, 10)
    with pytest.raises(kind) as raised:
        call(target)
    assert str(raised.value).startswith(message), str(raised.value)
    assert "()" not in str(raised.value)  # no binding's own name


def test_touches_end_across_the_clock_wrap(fresh: Panel, monkeypatch: pytest.MonkeyPatch) -> None:
    # millis() wraps at 2**32 (49.7 days on a Pi): 7 ms a call from just before it.
    clock = itertools.count(2**32 - 30, 7)
    calls = itertools.count()

    def millis() -> int:
        if next(calls) > 1000:
            raise AssertionError("touches() did not end")
        return next(clock) % 2**32

    monkeypatch.setattr(fresh, "millis", millis)
    assert list(fresh.touches(timeout=0.1)) == []
    assert next(calls) < 30


def test_a_bmp_error_keeps_the_loader_lines(tmp_path: Path) -> None:
    path = tmp_path / "short.bmp"
    path.write_bytes(b"BM" + bytes(20))
    with pytest.raises(lcdkit.BmpError) as raised:
        lcdkit.Canvas(16, 16).bmp(path)
    lines = str(raised.value).split("\n")
    assert lines[0] == f"{path} is not a BMP file this loader reads"
    assert len(lines) > 1 and all(line and not line.startswith(" ") for line in lines[1:]), lines


def test_the_version_is_the_project_version() -> None:
    cmake = (SOURCE_DIR / "CMakeLists.txt").read_text()
    found = re.search(r"project\(lcdkit VERSION ([0-9.]+)", cmake)
    assert found is not None
    version = found.group(1)
    assert lcdkit.__version__ == version
    pyproject = tomllib.loads(Path(SOURCE_DIR / "python" / "pyproject.toml").read_text())
    assert pyproject["project"]["version"] == version
