"""A Panel's life: its start reads the settings in this process and keeps
what the library printed, close() and emulator.reset() give the module up,
a failed write is said and repaired, and a fork()ed child keeps its hands
off the parent's module."""

from __future__ import annotations

import os
import subprocess
import textwrap
import threading
from pathlib import Path
from typing import Dict, List, Tuple

from conftest import PYTHON, clean_environment, run_python

# Shows a red frame, then prints the error of each later call, or "ok".
AFTER = """
import lcdkit
from lcdkit import emulator

def attempt(name, call):
    try:
        print(name, call())
    except lcdkit.LcdkitError as error:
        print(name, type(error).__name__, error)
"""


def program_lines(text: str) -> List[str]:
    """The program's own lines, without the library's."""
    return [line for line in text.splitlines()
            if not line.startswith(("Debug : ", "WIRINGPI I2C Device"))]


def lines(code: str, **settings: str) -> List[str]:
    run = run_python(AFTER + textwrap.dedent(code), timeout=60, **settings)
    assert run.returncode == 0, run.stdout + run.stderr
    return program_lines(run.stdout)


def test_close_gives_the_module_up_for_the_next_panel() -> None:
    out = lines("""
        panel = lcdkit.Panel(backend="emulator")
        panel.close()
        attempt("closed show", lambda: panel.show(bytes(307200), full=True))
        attempt("closed poll", lambda: panel.poll())
        attempt("closed sleep", lambda: panel.sleep(0.01))
        again = lcdkit.Panel(backend="emulator")
        attempt("new show", lambda: again.show(bytes(307200), full=True))
        again.close()
        attempt("linux after", lambda: lcdkit.Panel(backend="linux") and "started")
    """)
    closed = "ModuleError the panel is closed: open a new Panel"
    assert out[:4] == [f"closed show {closed}", f"closed poll {closed}",
                       f"closed sleep {closed}", "new show 153600"]
    # The Linux backend is tried (and finds no module on a PC), not refused.
    assert out[4].startswith("linux after ModuleError Debug : ")
    assert "already uses" not in "\n".join(out)


def test_a_failed_start_leaves_no_backend_chosen() -> None:
    out = lines("""
        attempt("linux", lambda: lcdkit.Panel(backend="linux") and "started")
        attempt("emulator", lambda: lcdkit.Panel(backend="emulator").show(bytes(307200)))
    """)
    assert out[0].startswith("linux ModuleError ")
    assert out[-1] == "emulator 153600"


def test_reset_gives_a_fresh_module_and_closes_the_panel() -> None:
    out = lines("""
        panel = lcdkit.Panel(backend="emulator")
        panel.clear(lcdkit.RED)
        panel.sleep(5)
        emulator.inject("spi")
        attempt("failing", lambda: panel.clear(lcdkit.RED))
        emulator.reset()
        print("after reset", emulator.now_ms(), int(emulator.frame().max()), emulator.trace())
        attempt("old panel", lambda: panel.clear(lcdkit.RED))
        fresh = lcdkit.Panel(backend="emulator")
        attempt("new panel", lambda: fresh.show(bytes(307200)))
        print("faults", emulator.faults(), "ok", fresh.ok)
    """)
    assert out[0].startswith("failing ModuleError an SPI write to the panel failed")
    assert out[1:] == ["after reset 0 0 []",
                   "old panel ModuleError the panel is closed: open a new Panel",
                   "new panel 153600", "faults [] ok True"]


def test_a_failed_write_raises_and_the_next_show_sends_everything() -> None:
    out = lines("""
        import numpy as np
        panel = lcdkit.Panel(backend="emulator", touch=False)
        red = np.full((480, 320), lcdkit.RED, dtype=np.uint16)
        panel.show(np.zeros((480, 320), dtype=np.uint16))
        print("ok", panel.ok)
        emulator.inject("spi")
        attempt("failing", lambda: panel.show(red, box=(20, 20, 30, 30)))
        print("ok", panel.ok)
        emulator.clear_faults()
        attempt("next", lambda: panel.show(red, box=(0, 0, 10, 10)))
        # The lost box arrived with the next show.
        expected = np.zeros((480, 320), dtype=np.uint16)
        expected[20:30, 20:30] = expected[0:10, 0:10] = lcdkit.RED
        print("panel right", bool((emulator.frame() == expected).all()))
    """)
    assert out[0] == "ok True"
    assert out[1].startswith("failing ModuleError an SPI write to the panel failed")
    assert out[2:] == ["ok False", "next 153600", "panel right True"]


def test_a_forked_child_cannot_use_the_panel_nor_write_the_outputs(tmp_path: Path) -> None:
    program = """
        import os, sys
        import lcdkit
        panel = lcdkit.Panel(backend="emulator", touch=False)
        panel.clear(lcdkit.BLUE)
        panel.show(bytes(range(256)) * 1200)
        if {fork}:
            child = os.fork()
            if child == 0:
                try:
                    panel.show(bytes(307200))
                except lcdkit.ModuleError as error:
                    print("child:", error, flush=True)
                sys.exit(0)
            os.waitpid(child, 0)
        print("png before the end:", os.path.exists(os.environ["LCDSIM_PNG"]))
    """
    outputs: Dict[bool, Tuple[List[str], str]] = {}
    for fork in (False, True):
        trace_file, png = tmp_path / f"trace-{fork}", tmp_path / f"panel-{fork}.png"
        run = run_python(program.format(fork=fork), LCDSIM_TRACE=str(trace_file),
                         LCDSIM_PNG=str(png))
        assert run.returncode == 0, run.stderr
        outputs[fork] = program_lines(run.stdout), trace_file.read_text()
    out, trace = outputs[True]
    assert out[0].startswith("child: this Panel was opened by process ")
    assert out[1] == "png before the end: False"
    assert trace == outputs[False][1]


def test_output_during_panel_reaches_the_terminal_when_the_run_ends_inside() -> None:
    run = run_python('import lcdkit\nlcdkit.Panel(backend="emulator")', LCDSIM_RUN_MS="200")
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("Debug : set wiringPi lib success  !!! \r\n"), run.stdout
    assert "WIRINGPI I2C Device\r\n" in run.stdout


# Prints the touch events of the LCDSIM_TOUCHES script.
TOUCHES = """
import lcdkit
panel = lcdkit.Panel(backend="emulator")
print([item.kind for item in panel.touches(timeout=1)])
"""


def test_a_pipe_as_the_touch_script_reaches_the_program() -> None:
    read, write = os.pipe()
    os.write(write, b"1000 100 200\n1060 up\n")
    os.close(write)
    try:
        run = subprocess.run(PYTHON + ["-c", TOUCHES], pass_fds=(read,), capture_output=True,
                             timeout=60, env=clean_environment(LCDSIM_TOUCHES=f"/dev/fd/{read}",
                                                 LCDSIM_RUN_MS="0"))
    finally:
        os.close(read)
    assert run.returncode == 0, run.stderr.decode()
    assert program_lines(run.stdout.decode()) == ["['down', 'up', 'tap']"]


def test_a_named_pipe_as_the_trace_gets_the_whole_run(tmp_path: Path) -> None:
    fifo = tmp_path / "trace"
    os.mkfifo(fifo)
    received: List[str] = []
    reader = threading.Thread(target=lambda: received.append(Path(fifo).read_text()))
    reader.start()
    try:
        run = run_python('import lcdkit\nlcdkit.Panel(backend="emulator").clear(0)',
                         LCDSIM_TRACE=str(fifo))
    finally:
        if reader.is_alive():  # the program never opened it: let the reader end
            with open(fifo, "w"):
                pass
        reader.join(timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "spi-open 0 40000000" in received[0]
