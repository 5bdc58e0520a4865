"""Turning a 320 x 480 Pillow image into panel bytes and handing them to the
bus: lcdkit against luma.lcd (Debian's python3-luma.lcd) in one run, luma's
serial interface replaced by a stand-in that only counts bytes; and
Panel.show of a full image against the C flush of the same frame.

Run with PYTHONPATH=<build>/python /usr/bin/python3 python/bench/luma_bench.py
(make python-bench). Wall time per frame: every call runs once a round, the
rounds interleaved so that a load on the machine falls on all alike; the
median of the rounds, with the fastest and slowest.
"""

from __future__ import annotations

import argparse
import statistics
import time
from typing import Callable, Dict, List, Tuple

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


Timing = Tuple[float, float, float]  # median, min, max ms a frame


def interleaved_ms(calls: Dict[str, Callable[[], object]], frames: int,
                   rounds: int) -> Dict[str, Timing]:
    times: Dict[str, List[float]] = {name: [] for name in calls}
    for _ in range(rounds):
        for name, call in calls.items():
            start = time.perf_counter_ns()
            for _ in range(frames):
                call()
            times[name].append((time.perf_counter_ns() - start) / frames / 1e6)
    return {name: (statistics.median(t), min(t), max(t)) for name, t in times.items()}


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
    parser.add_argument("--frames", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=21)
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
    lumas = luma_devices(image)
    # Two bytes a pixel and the two address windows' eight.
    sent = 2 * panel.show(image, full=True) + 8
    # The emulator decoding the bytes costs CPU too, which a Pi's spidev does
    # not: the C flush of the same frame is that cost alone, and show's time
    # beyond it is lcdkit's own work. Each call leaves the panel showing the
    # same image, so the unchanged show stays unchanged.
    ours = [
        ("lcdkit Panel.show(image, full=True), emulated bus", ours_show, sent),
        ("C st7796_flush of the converted frame, emulated bus", c_flush, sent),
        ("lcdkit Panel.show of an unchanged image: conversion and comparison", ours_unchanged, 0),
        ("lcdkit Canvas.paste(image): conversion alone", ours_bytes, W * H * 2),
    ]
    for _, _, serial in lumas:
        serial.bytes = 0
    timings = interleaved_ms({name: call for name, call, *_ in lumas + ours}, args.frames,
                             args.rounds)
    rows = [(name, timings[name], serial.bytes // (args.frames * args.rounds))
            for name, _, serial in lumas]
    rows += [(name, timings[name], n) for name, _, n in ours]

    print(f"Wall ms a frame: median of {args.rounds} interleaved rounds of {args.frames} frames "
          "(min-max)")
    print("| what | ms a frame | bytes to the bus a frame |")
    print("|---|---:|---:|")
    for name, (median, low, high), n in rows:
        print(f"| {name} | {median:.3f} ({low:.3f}-{high:.3f}) | {n} |")
    show_ms, flush_ms, own_ms, bytes_ms = (timings[name][0] for name, _, _ in ours)
    best_luma = min(timings[name][0] for name, _, _ in lumas)
    print()
    for name, _, _ in lumas:
        ms = timings[name][0]
        print(f"{name} / lcdkit's conversion and comparison: {ms / own_ms:.1f} x, "
              f"/ conversion alone: {ms / bytes_ms:.1f} x")
    print(f"luma's fastest / lcdkit Panel.show on the emulated bus: {best_luma / show_ms:.2f} x")
    print(f"Panel.show / C flush (medians): {show_ms / flush_ms:.2f} x")

if __name__ == "__main__":
    main()
