"""Threads share one Panel: each call that touches the bus has it to itself,
so the controller sees whole commands and the panel what was shown last."""

from __future__ import annotations

import threading
from typing import Any, Callable, List, Tuple

import numpy as np
import numpy.typing as npt

from lcdkit import Panel, emulator

W, H = 320, 480


def test_four_threads_of_shows_polls_and_reports_leave_the_panel_right(fresh: Panel) -> None:
    rng = np.random.default_rng(5)
    images = [rng.integers(0, 65536, (H, W), dtype=np.uint16) for _ in range(2)]
    faults_before = len(emulator.faults())
    errors: List[Exception] = []

    def shows(image: npt.NDArray[np.uint16], boxes: List[Tuple[int, int]]) -> None:
        for i in range(200):
            left, top = boxes[i % len(boxes)]
            fresh.show(image, box=(left, top, left + 40, top + 30))

    def polls() -> None:
        for _ in range(400):
            fresh.poll()

    def reports() -> None:
        for _ in range(400):
            fresh.report()

    def run(work: Callable[..., None], *args: Any) -> None:
        try:
            work(*args)
        except Exception as error:  # noqa: BLE001 - shown by the assert below
            errors.append(error)

    work = [(shows, images[0], [(0, 0), (100, 200), (250, 400)]),
            (shows, images[1], [(50, 50), (200, 300), (10, 440)]),
            (polls,), (reports,)]
    threads = [threading.Thread(target=run, args=w) for w in work]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert emulator.faults()[faults_before:] == []
    black = np.zeros((H, W), dtype=np.uint16)
    assert fresh.show(black, full=True) == W * H
    assert (emulator.frame() == 0).all()
