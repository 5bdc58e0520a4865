"""The Python demo prints and draws what the C demo does for the same script."""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import Dict, List, Optional, Tuple

import pytest

from conftest import PYTHON, SOURCE_DIR, c_program, clean_environment

# After the two fills (start-up and 2 s); the run ends 100 ms after the last line.
SCRIPT = """# a stroke, a second finger, a touch at the bottom right corner
3000 10 10
3010 20 15
3020 30 20 200 200
3030 up
3500 160 240
3520 315 475
3540 up
"""


def run(command: List[str], tmp_path: Path, name: str, **settings: str) -> Tuple[bytes, bytes]:
    png = tmp_path / f"{name}.png"
    env = clean_environment(LCDSIM_PNG=str(png), **settings)
    done = subprocess.run(command, env=env, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout, png.read_bytes()


@pytest.mark.parametrize("script", [None, SCRIPT], ids=["built-in figure", "own script"])
def test_the_python_demo_matches_the_c_demo(tmp_path: Path, script: Optional[str]) -> None:
    c_demo = c_program("touch_demo_sim")
    if c_demo is None:
        pytest.skip("touch_demo_sim is not built")
    settings: Dict[str, str] = {}
    if script:
        path = tmp_path / "touches.txt"
        path.write_text(script)
        settings["LCDSIM_TOUCHES"] = str(path)
    c_out, c_png = run(c_demo, tmp_path, "c", **settings)
    py_out, py_png = run(PYTHON + ["-m", "lcdkit.demo"], tmp_path, "py", **settings)
    assert py_out == c_out
    assert py_png == c_png
    assert c_out.count(b"x: ") > (3 if script else 100)


def test_the_example_runs_the_same_demo(tmp_path: Path) -> None:
    script = tmp_path / "touches.txt"
    script.write_text(SCRIPT)
    example = SOURCE_DIR / "examples" / "python" / "touch_demo.py"
    out, _ = run(PYTHON + [str(example)], tmp_path, "example", LCDSIM_TOUCHES=str(script))
    assert out.endswith(b"x: 315, y: 475 \r\n")
