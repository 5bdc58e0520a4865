"""The touch demo in Python: fills the panel red, then half-intensity green,
and paints a red 11 x 11 square wherever it is touched, printing each touch
as the C demo does ("x: <x>, y: <y> ").

python3 -m lcdkit.demo runs it on the emulated module (its built-in touch
script draws a figure, then the run ends, as for touch_demo_sim; LCDSIM_*
settings apply); python3 -m lcdkit.demo --pi runs it on the module of a
Raspberry Pi.
"""

from __future__ import annotations

import argparse
import io
import sys
from typing import List, Optional, Tuple

from . import emulator
from .colours import RED
from .panel import Panel

HALF_GREEN = 0x0400
SQUARE_REACH = 10  # the square's far corner is at + 10
FILL_PAUSE_S = 1.0
POLL_S = 0.01


def square(x: int, y: int) -> Tuple[int, int, int, int]:
    """The square at a touch point, corners in 16 bits as the C demo's: a far
    corner that wrapped past 65535 starts the square at 0."""
    x_end = (x + SQUARE_REACH) & 0xFFFF
    y_end = (y + SQUARE_REACH) & 0xFFFF
    return (0 if x_end < x else x), (0 if y_end < y else y), x_end, y_end


def main(argv: Optional[List[str]] = None) -> None:
    parser = argparse.ArgumentParser(prog="python3 -m lcdkit.demo", description=__doc__.split("\n\n")[0])
    parser.add_argument("--pi", action="store_true", help="the module of a Raspberry Pi (Linux backend)")
    args = parser.parse_args(argv)
    # Each line reaches a pipe or log file when printed, as the C demo's.
    if isinstance(sys.stdout, io.TextIOWrapper):
        sys.stdout.reconfigure(line_buffering=True)
    if not args.pi:
        emulator.program_default(None)
    with Panel(backend="linux" if args.pi else "emulator", touch=True) as panel:
        panel.clear(RED)
        panel.sleep(FILL_PAUSE_S)
        panel.clear(HALF_GREEN)
        panel.sleep(FILL_PAUSE_S)
        while True:
            points = panel.report()
            if points:
                x, y = points[0]
                print(f"x: {x}, y: {y} \r")
                panel.fill(*square(x, y), RED)
            panel.sleep(POLL_S)


if __name__ == "__main__":
    main()
