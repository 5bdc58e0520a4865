"""The live window from Python, on a display server of its own (Xvfb): the
mouse is a finger, the touch arrives as an event, and the window shows the
panel."""

from __future__ import annotations

import os
import queue
import shutil
import subprocess
import threading
import time
from pathlib import Path
from typing import IO, Callable, Iterator, List, Optional, TypeVar

import pytest
from PIL import Image

from conftest import PYTHON, clean_environment

PROGRAM = """
import lcdkit
panel = lcdkit.Panel(backend="emulator")
panel.clear(lcdkit.BLUE)
print("shown", flush=True)
for item in panel.touches(timeout=120):
    print(type(item).__name__, item.kind, item.x, item.y, flush=True)
    if item.kind == "up":
        break
"""

T = TypeVar("T")

# For anything the test waits for: ample on a loaded machine, where the
# program's start and each X round trip can take seconds.
PATIENCE = 60.0

pytestmark = pytest.mark.skipif(
    not (shutil.which("Xvfb") and shutil.which("xdotool")),
    reason="Xvfb and xdotool are not installed (tools/install-deps.sh window)")


def eventually(check: Callable[[], T], seconds: float = PATIENCE) -> Optional[T]:
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = check()
        if found:
            return found
        time.sleep(0.05)
    return None


@pytest.fixture
def display() -> Iterator[str]:
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x800x24",
                               "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as names:
        number = names.readline().strip()
    try:
        assert number, "Xvfb named no display"
        yield f":{number}"
    finally:
        server.terminate()
        server.wait(timeout=PATIENCE)


class Lines:
    """A stream's lines as a program prints them, read on a thread of its own
    so that each wait for one has a deadline (a program whose window stays
    open after it returned never closes its output)."""

    def __init__(self, stream: IO[str]) -> None:
        self.seen: List[str] = []
        self._lines: "queue.Queue[Optional[str]]" = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream: IO[str]) -> None:
        for line in stream:
            self._lines.put(line.rstrip("\n"))
        self._lines.put(None)

    def until(self, wanted: Callable[[str], bool], seconds: float, why: str) -> List[str]:
        """The lines up to the first wanted one, which ends them."""
        first = len(self.seen)
        end = time.monotonic() + seconds
        while True:
            try:
                line = self._lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"{why}: none within {seconds:g} s") from None
            if line is None:
                raise AssertionError(f"{why}: the program ended first")
            self.seen.append(line)
            if wanted(line):
                return self.seen[first:]


def xdotool(display: str, *args: str) -> str:
    return subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                          capture_output=True, text=True, timeout=PATIENCE).stdout.strip()


def test_a_click_in_the_window_is_a_touch_event(display: str, tmp_path: Path) -> None:
    png = tmp_path / "window.png"
    env = clean_environment(DISPLAY=display, LCDSIM_WINDOW="1", LCDSIM_WINDOW_SCALE="1",
                            LCDSIM_PNG=str(png))
    program = subprocess.Popen(PYTHON + ["-c", PROGRAM], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    assert program.stdout is not None and program.stderr is not None
    out, err = Lines(program.stdout), Lines(program.stderr)
    try:
        # After the library's start-up lines.
        out.until(lambda line: line == "shown", PATIENCE, "the program's \"shown\"")
        # By its process: Python's UTF-8 locale makes SDL set a UTF-8 title,
        # which xdotool's search by name cannot read in the C locale.
        window = eventually(lambda: xdotool(display, "search", "--onlyvisible", "--pid", str(program.pid)))
        if window is None:
            pytest.skip("this build has no live window (built without SDL2)")
        window = window.split()[0]
        xdotool(display, "mousemove", "--window", window, "100", "200")
        xdotool(display, "mousedown", "1")
        # Held until the program has the touch, however long that takes.
        lines = out.until(lambda line: line.startswith("TouchEvent"), PATIENCE, "the touch")
        xdotool(display, "mouseup", "1")
        assert lines[-1] == "TouchEvent down 100 200"
        out.until(lambda line: line.startswith("TouchEvent up"), PATIENCE, "the touch's up")
        # The PNG is written once the program has returned; the window stays
        # open until closed.
        assert eventually(png.exists), "no PNG after the program's end"
        xdotool(display, "mousemove", "--window", window, "5", "5")
        xdotool(display, "key", "Escape")
        assert program.wait(timeout=PATIENCE) == 0
    except AssertionError as failure:
        raise AssertionError(f"{failure}\nstandard output: {out.seen}\n"
                             f"standard error: {err.seen}") from None
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    assert Image.open(png).convert("RGB").getpixel((160, 240)) == (0, 0, 255)
