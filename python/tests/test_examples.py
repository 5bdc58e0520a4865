"""The Python examples run on the emulated module and do what they say."""

from __future__ import annotations

import re
import subprocess

from conftest import PYTHON, SOURCE_DIR, clean_environment

EXAMPLES = SOURCE_DIR / "examples" / "python"


def run(name: str, *args: str, **settings: str) -> str:
    done = subprocess.run(PYTHON + [str(EXAMPLES / name), *args], capture_output=True,
                          env=clean_environment(**settings), timeout=60)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode()


def test_the_gesture_screen_names_each_gesture_of_its_script() -> None:
    lines = [line for line in run("gestures.py").splitlines() if line.startswith("gesture: ")]
    assert lines == ["gesture: swipe up", "gesture: swipe left", "gesture: long press",
                     "gesture: double click", "gesture: tap"]


def test_the_dashboard_sends_only_what_changed_after_the_first_update() -> None:
    sent = [int(n) for n in re.findall(r"update \d+: (\d+) pixels sent", run("dashboard.py", "--seconds", "3"))]
    assert sent[0] == 320 * 480
    assert len(sent) == 3 and all(0 < n < 320 * 480 // 10 for n in sent[1:])
