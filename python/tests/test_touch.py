"""A touch script gives the events and gestures, in the image's axes."""

from __future__ import annotations

from typing import List, Tuple, Union

import pytest

from lcdkit import Gesture, Panel, TouchEvent, emulator


def at(start: int, lines: str) -> str:
    """A script whose times count from start."""
    out = []
    for line in lines.strip().splitlines():
        ms, rest = line.split(maxsplit=1)
        out.append(f"{start + int(ms)} {rest}")
    return "\n".join(out) + "\n"


def play(panel: Panel, script: str,
         timeout: float = 1.0) -> Tuple[int, List[Union[TouchEvent, Gesture]]]:
    start = emulator.now_ms() + 10
    emulator.touch(at(start, script))
    return start, list(panel.touches(timeout=timeout))


def test_a_drag_gives_down_moves_and_up_with_times(fresh: Panel) -> None:
    start, items = play(fresh, "0 100 200\n30 110 200\n60 120 200\n90 up")
    events = [i for i in items if isinstance(i, TouchEvent)]
    assert [(e.kind, e.x, e.y) for e in events] == [
        ("down", 100, 200), ("move", 110, 200), ("move", 120, 200), ("up", 120, 200)]
    assert [e.time_ms - start for e in events] == [0, 30, 60, 90]


# (script in panel axes, the gesture it must give)
GESTURES = [
    ("0 160 330\n40 160 290\n80 160 250\n120 160 210\n160 up", "swipe up"),
    ("0 160 150\n40 160 190\n80 160 230\n120 160 270\n160 up", "swipe down"),
    ("0 220 240\n40 180 240\n80 140 240\n120 100 240\n160 up", "swipe left"),
    ("0 100 240\n40 140 240\n80 180 240\n120 220 240\n160 up", "swipe right"),
    ("0 160 240\n1000 up", "long press"),
    ("0 160 240\n80 up\n200 163 238\n280 up", "double click"),
    ("0 90 400\n80 up", "tap"),
]


@pytest.mark.parametrize("script,kind", GESTURES, ids=[g[1] for g in GESTURES])
def test_each_gesture_is_found(fresh: Panel, script: str, kind: str) -> None:
    _, items = play(fresh, script)
    gestures = [i for i in items if isinstance(i, Gesture)]
    assert [g.kind for g in gestures] == [kind]
    first = script.split("\n")[0].split()
    assert (gestures[0].x, gestures[0].y) == (int(first[1]), int(first[2]))


@pytest.mark.parametrize("rotation,point", [(0, (300, 10)), (90, (10, 19)), (180, (19, 469)), (270, (469, 300))])
def test_touches_arrive_in_the_image_axes(fresh: Panel, rotation: int, point: Tuple[int, int]) -> None:
    fresh.rotation = rotation
    _, items = play(fresh, "0 300 10\n50 up")
    downs = [i for i in items if isinstance(i, TouchEvent) and i.kind == "down"]
    assert [(d.x, d.y) for d in downs] == [point]


def test_a_swipe_in_landscape_is_named_in_its_axes(fresh: Panel) -> None:
    fresh.rotation = 90
    # Down the panel is to the right of a landscape image turned clockwise.
    _, items = play(fresh, "0 160 150\n40 160 190\n80 160 230\n120 160 270\n160 up")
    assert [i.kind for i in items if isinstance(i, Gesture)] == ["swipe right"]


def test_the_timeout_ends_the_iterator_on_the_module_clock(fresh: Panel) -> None:
    start = emulator.now_ms()
    assert list(fresh.touches(timeout=0.5)) == []
    assert 500 <= emulator.now_ms() - start <= 520


def test_poll_does_not_wait(fresh: Panel) -> None:
    start = emulator.now_ms()
    assert fresh.poll() == []
    assert emulator.now_ms() == start


def test_a_raw_report_is_what_get_touch_data_read(fresh: Panel) -> None:
    start = emulator.now_ms() + 5
    emulator.touch(f"{start} 12 34 56 78\n{start + 20} up\n")
    fresh.sleep(0.01)
    reports = []
    for _ in range(5):
        reports.append(fresh.report())
        fresh.sleep(0.01)
    assert [12, 34] in [list(p) for r in reports if r for p in r[:1]]
    assert [(12, 34), (56, 78)] in [r for r in reports if r]
