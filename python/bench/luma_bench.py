"""Turning a 320 x 480 Pillow image into panel bytes and handing them to the
bus: lcdkit against luma.lcd (Debian's python3-luma.lcd) in one run, luma's
serial interface replaced by a stand-in that only counts bytes; and
Panel.show of a full image against the C flush of the same frame.

Run with PYTHONPATH=<build>/python /usr/bin/python3 python/bench/luma_bench.py
(make python-bench). CPU time per frame, the best of several rounds.
"""

from __future__ import annotations

import argparse
import time
from typing import Callable, List, Tuple

from PIL import Image

import lcdkit

W, H = 320, 480


class CountingSerial:
    """luma's serial interface, keeping only the byte count."""

    def __init__(self) -> None:
        self.bytes = 0

    def command(self, *cmd: int) -> None:
        self.bytes += len(cmd)

    def data(self, data) -> None:
        self.bytes += len(data)

    def cleanup(self) -> None:
        pass


class NoGpio:
    """RPi.GPIO's calls that luma's backlight makes, doing nothing."""

    OUT = BCM = LOW = HIGH = 0

    def __getattr__(self, name: str) -> Callable[..., None]:
        return lambda *args, **kwargs: None


def cpu_ms(call: Callable[[], object], frames: int, rounds: int) -> float:
    best = float("inf")
    for _ in range(rounds):
        start = time.process_time_ns()
        for _ in range(frames):
            call()
        best = min(best, (time.process_time_ns() - start) / frames / 1e6)
    return best


def luma_devices(image: Image.Image) -> List[Tuple[str, Callable[[], object], CountingSerial]]:
    from luma.core.framebuffer import full_frame
    from luma.lcd.device import ili9486, st7789

    out = []
    for name, make in (
        ("luma.lcd ili9486 (320 x 480, 18-bit)",
         lambda s: ili9486(serial_interface=s, gpio=NoGpio(), framebuffer=full_frame())),
        ("luma.lcd st7789 at 320 x 480 (18-bit)",
         lambda s: st7789(serial_interface=s, gpio=NoGpio(), width=W, height=H)),
    ):
        serial = CountingSerial()
        device = make(serial)
        out.append((name, lambda d=device: d.display(image), serial))
    return out


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--frames", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    image = Image.effect_mandelbrot((W, H), (-2.2, -1.4, 0.8, 1.4), 64).convert("RGB")
    image = Image.merge("RGB", (image.getchannel(0), image.rotate(90, expand=False).getchannel(1),
                                Image.linear_gradient("L").resize((W, H))))
    panel = lcdkit.Panel(backend="emulator", touch=False)
    canvas = lcdkit.Canvas(W, H)
    cells = canvas.cells

    def ours_bytes() -> None:
        canvas.paste(image)

    def ours_show() -> None:
        panel.show(image, full=True)

    def ours_unchanged() -> None:
        panel.show(image)

    def c_flush() -> None:
        panel._flush_c_frame(cells)

    canvas.paste(image)
    rows = []
    lumas = luma_devices(image)
    for name, call, serial in lumas:
        serial.bytes = 0
        ms = cpu_ms(call, args.frames, args.rounds)
        rows.append((name, ms, serial.bytes // (args.frames * args.rounds)))
    # Two bytes a pixel and the two address windows' eight.
    sent = 2 * panel.show(image, full=True) + 8
    show_ms = cpu_ms(ours_show, args.frames, args.rounds)
    bytes_ms = cpu_ms(ours_bytes, args.frames, args.rounds)
    flush_ms = cpu_ms(c_flush, args.frames, args.rounds)
    panel.show(image, full=True)
    own_ms = cpu_ms(ours_unchanged, args.frames, args.rounds)
    # The emulator decoding the bytes costs CPU too, which a Pi's spidev does
    # not: the C flush of the same frame is that cost alone, and show's CPU
    # beyond it is lcdkit's own work.
    rows.append(("lcdkit Panel.show(image, full=True), emulated bus", show_ms, sent))
    rows.append(("C st7796_flush of the converted frame, emulated bus", flush_ms, sent))
    rows.append(("lcdkit Panel.show of an unchanged image: conversion and comparison", own_ms, 0))
    rows.append(("lcdkit Canvas.paste(image): conversion alone", bytes_ms, W * H * 2))

    print("| what | CPU ms a frame | bytes to the bus a frame |")
    print("|---|---:|---:|")
    for name, ms, n in rows:
        print(f"| {name} | {ms:.3f} | {n} |")
    best_luma = min(ms for _, ms, _ in rows[: len(lumas)])
    print()
    for name, ms, _ in rows[: len(lumas)]:
        print(f"{name} / lcdkit's conversion and comparison: {ms / own_ms:.1f} x, "
              f"/ conversion alone: {ms / bytes_ms:.1f} x")
    print(f"luma's fastest / lcdkit Panel.show on the emulated bus: {best_luma / show_ms:.2f} x")
    print(f"Panel.show / C flush (CPU): {show_ms / flush_ms:.2f} x")


if __name__ == "__main__":
    main()
