"""Each error path raises an exception with the library's message; the
process goes on (no exit inside the extension) and what the C layer prints
is still printed."""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import Dict, List, Tuple

import pytest

from conftest import run_python

# Opens an emulated panel after the one line `before`, prints the exception's type and
# message, then a last line that shows the process went on.
OPEN = """
import lcdkit
from lcdkit import emulator
try:
    {before}
    lcdkit.Panel({args})
except lcdkit.LcdkitError as error:
    print("raised", type(error).__name__)
    print(error)
print("went on")
"""


def run_open(before: str = "", args: str = 'backend="emulator"',
             **settings: str) -> "subprocess.CompletedProcess[str]":
    return run_python(OPEN.format(before=before, args=args), timeout=60, **settings)


# (settings, code before the Panel, exception, lines its message holds)
CASES: Dict[str, Tuple[Dict[str, str], str, str, List[str]]] = {
    "gpio start": ({"LCDSIM_FAIL": "gpio"}, "", "ModuleError",
                   ["Debug : set wiringPi lib failed\t!!! "]),
    "spi open": ({"LCDSIM_FAIL": "spi"}, "", "ModuleError",
                 ["Debug : open SPI channel 0 failed !!! "]),
    "i2c open": ({"LCDSIM_FAIL": "i2c"}, "", "ModuleError",
                 ["WIRINGPI I2C Device", "Debug : open I2C device 0x38 failed !!! "]),
    "held gpio line": ({}, "emulator.refuse_pin(25)", "ModuleError",
                       ["Debug : set GPIO 25 failed !!! "]),
    "bad board": ({"LCDSIM_BOARD": "pi9"}, "", "EmulatorError",
                  ['lcdsim: LCDSIM_BOARD: unknown board "pi9" (use pi3, pi4 or pi5)']),
    "bad run end": ({"LCDSIM_RUN_MS": "soon"}, "", "EmulatorError", ["lcdsim: LCDSIM_RUN_MS: "]),
    "missing script": ({"LCDSIM_TOUCHES": "/nonexistent/script"}, "", "EmulatorError",
                       ["lcdsim: LCDSIM_TOUCHES: cannot read /nonexistent/script: No such file"]),
    "bad script": ({}, 'emulator.touch("10 x y")', "EmulatorError", ["touch script: line 1: x \"x\" is not on the panel (0..319)"]),
}


@pytest.mark.parametrize("name", CASES)
def test_an_error_raises_with_the_library_message(name: str) -> None:
    settings, before, kind, lines = CASES[name]
    run = run_open(before, **settings)
    assert run.returncode == 0, run.stderr
    out = run.stdout.splitlines()
    assert out[-1] == "went on"
    assert f"raised {kind}" in out, run.stdout
    message = "\n".join(out[out.index(f"raised {kind}") + 1:-1])
    for line in lines:
        assert line.rstrip() in message, (line, message)


def test_the_library_lines_are_still_printed() -> None:
    run = run_open(LCDSIM_FAIL="spi")
    # Before the exception's own text: where the C library printed it.
    assert run.stdout.startswith("Debug : set wiringPi lib success  !!! \r\n")
    assert "Debug : open SPI channel 0 failed !!! \r\n" in run.stdout


def test_the_linux_backend_on_a_pc_names_the_emulator() -> None:
    run = run_open(args='backend="linux"')
    assert run.returncode == 0, run.stderr
    assert "raised ModuleError" in run.stdout
    assert 'Panel(backend="emulator") or LCDKIT_BACKEND=emulator' in run.stdout


def test_no_backend_means_the_linux_one_never_the_emulator() -> None:
    run = run_open(args="")
    assert "raised ModuleError" in run.stdout
    assert "LCDKIT_BACKEND=emulator" in run.stdout


def test_an_unknown_backend_raises() -> None:
    run = run_python('import lcdkit\nlcdkit.Panel(backend="sim")')
    assert 'backend "sim": use "linux" (the Pi) or "emulator"' in run.stderr


def test_one_module_a_process() -> None:
    run = run_python("""
        import lcdkit
        lcdkit.Panel(backend="emulator")
        for backend in ("emulator", "linux"):
            try:
                lcdkit.Panel(backend=backend)
            except lcdkit.ModuleError as error:
                print(error)
    """)
    assert run.stdout.splitlines()[-2:] == [
        "the module is already started in this process",
        "this process already uses the emulator backend; one process drives one module",
    ]


def test_without_touch_the_touch_calls_say_so() -> None:
    run = run_python("""
        import lcdkit
        panel = lcdkit.Panel(backend="emulator", touch=False)
        try:
            panel.poll()
        except lcdkit.ModuleError as error:
            print(error)
    """)
    assert run.stdout.splitlines()[-1] == "the panel was opened without touch (Panel(touch=True))"


def test_the_emulator_run_end_keeps_what_python_printed(tmp_path: Path) -> None:
    # Printed into Python's buffer (a pipe is block-buffered), then the run
    # ends inside a sleep at LCDSIM_RUN_MS as a C program's does.
    png = tmp_path / "end.png"
    run = run_python("""
        import lcdkit
        panel = lcdkit.Panel(backend="emulator")
        panel.clear(lcdkit.RED)
        print("before the end")
        while True:
            panel.sleep(0.1)
    """, LCDSIM_RUN_MS="2000", LCDSIM_PNG=str(png))
    assert run.returncode == 0, run.stderr
    assert run.stdout.endswith("before the end\n")
    assert png.exists()
