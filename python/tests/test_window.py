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
from typing import IO, List, Optional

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

pytestmark = pytest.mark.skipif(
    not (shutil.which("Xvfb") and shutil.which("xdotool")),
    reason="Xvfb and xdotool are not installed (tools/install-deps.sh window)")


# For anything the test waits for: ample on a loaded machine, where the
# program's start and each X round trip can take seconds.
PATIENCE = 60.0


class Lines:
    """A program's output lines, read on a thread of their own so that each
    wait for one has a deadline."""

    def __init__(self, stream: IO[str]) -> None:
        self.seen: List[str] = []
        self._queue: "queue.Queue[str]" = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream: IO[str]) -> None:
        for line in stream:
            self._queue.put(line.rstrip("\n"))
        self._queue.put("")  # the end of the output

    def until(self, prefix: str) -> Optional[str]:
        """The next line that starts with prefix; None at the output's end
        or after PATIENCE."""
        end = time.monotonic() + PATIENCE
        while True:
            try:
                line = self._queue.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                return None
            if not line:
                return None
            self.seen.append(line)
            if line.startswith(prefix):
                return line


def eventually(check, seconds: float = PATIENCE):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = check()
        if found:
            return found
        time.sleep(0.05)
    return None


@pytest.fixture
def display():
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


def xdotool(display: str, *args: str) -> str:
    return subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                          capture_output=True, text=True, timeout=PATIENCE).stdout.strip()


def test_a_click_in_the_window_is_a_touch_event(display, tmp_path):
    png = tmp_path / "window.png"
    env = clean_environment(DISPLAY=display, LCDSIM_WINDOW="1", LCDSIM_WINDOW_SCALE="1",
                            LCDSIM_PNG=str(png))
    errors = tmp_path / "stderr.txt"
    with errors.open("w") as stderr:
        program = subprocess.Popen(PYTHON + ["-c", PROGRAM], env=env, stdout=subprocess.PIPE,
                                   stderr=stderr, text=True)
    assert program.stdout is not None
    output = Lines(program.stdout)

    def said() -> str:
        return f"the program's output {output.seen}, its standard error:\n{errors.read_text()}"

    try:
        # After the library's start-up lines.
        assert output.until("shown"), said()
        # By its process: Python's UTF-8 locale makes SDL set a UTF-8 title,
        # which xdotool's search by name cannot read in the C locale.
        window = eventually(lambda: xdotool(display, "search", "--onlyvisible", "--pid", str(program.pid)))
        if window is None:
            pytest.skip("this build has no live window (built without SDL2)")
        window = window.split()[0]
        xdotool(display, "mousemove", "--window", window, "100", "200")
        xdotool(display, "mousedown", "1")
        # Held until the program has the touch, however long that takes.
        down = output.until("TouchEvent")
        xdotool(display, "mouseup", "1")
        assert down == "TouchEvent down 100 200", said()
        assert output.until("TouchEvent up"), said()
        # The PNG is written once the program has returned; the window stays
        # open until closed.
        assert eventually(png.exists), "no PNG after the program's end; " + said()
        xdotool(display, "mousemove", "--window", window, "5", "5")
        xdotool(display, "key", "Escape")
        assert program.wait(timeout=PATIENCE) == 0, said()
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    assert Image.open(png).convert("RGB").getpixel((160, 240)) == (0, 0, 255)
