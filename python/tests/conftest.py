"""Shared fixtures: one emulated panel per test process (the C library keeps
the module's state in globals), and fresh processes for what needs its own
start-up."""

from __future__ import annotations

import os
import shlex
import subprocess
import sys
import textwrap
from pathlib import Path
from typing import TYPE_CHECKING, Dict, Iterator, List, Optional

import pytest

if TYPE_CHECKING:
    from lcdkit import Panel

SOURCE_DIR = Path(os.environ.get("LCDKIT_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("LCDKIT_BUILD_DIR", SOURCE_DIR / "build"))
# What runs the target's programs where the kernel cannot (qemu-user for a
# cross build: "qemu-aarch64 -L <root>"); empty here.
RUNNER = shlex.split(os.environ.get("LCDKIT_TEST_RUNNER", ""))
PYTHON = RUNNER + [sys.executable]


def clean_environment(**settings: str) -> Dict[str, str]:
    """The environment without the caller's LCDSIM_* and LCDKIT_* settings,
    plus settings."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LCDSIM_", "LCDKIT_BACKEND"))}
    env.update(settings)
    return env


def run_python(code: str, *, timeout: float = 60,
               **settings: str) -> "subprocess.CompletedProcess[str]":
    """code run by this interpreter in a process of its own."""
    run = subprocess.run(
        PYTHON + ["-c", textwrap.dedent(code)],
        env=clean_environment(**settings),
        capture_output=True,
        timeout=timeout,
    )
    # Decoded by hand: text mode would turn the library's "\r\n" into "\n".
    return subprocess.CompletedProcess(run.args, run.returncode, run.stdout.decode(),
                                       run.stderr.decode())


@pytest.fixture(scope="session")
def panel() -> Iterator["Panel"]:
    import lcdkit
    from lcdkit import emulator

    for name in [k for k in os.environ if k.startswith("LCDSIM_")]:
        del os.environ[name]
    emulator.touch("")  # the test drives the touches; the trace is kept from here
    with lcdkit.Panel(backend="emulator") as p:
        yield p


@pytest.fixture
def fresh(panel: "Panel") -> "Panel":
    """The one emulated panel of the run, upright, with nothing recorded since."""
    from lcdkit import emulator

    panel.rotation = 0
    emulator.clear_trace()
    return panel


def c_program(name: str) -> Optional[List[str]]:
    """The command that runs a C example of the build, if it is built."""
    path = BUILD_DIR / "examples" / name
    return RUNNER + [str(path)] if path.exists() else None
