"""What Python hands over is read as Python sees it: strided views as their
items, never past their ends, and a Pillow image's rows held while another
thread gives the image new ones."""

from __future__ import annotations

from typing import Any, Iterator, Tuple

import numpy as np
import numpy.typing as npt
import pytest

import lcdkit
from conftest import run_python
from lcdkit import Panel, emulator

W, H = 320, 480


def words(seed: int) -> npt.NDArray[Any]:
    return np.random.default_rng(seed).integers(0, 65536, (H, W), dtype=np.uint16)


def spread(data: bytes) -> memoryview:
    """A view with a step of two bytes over data's bytes."""
    wide = bytearray(2 * len(data))
    wide[::2] = data
    return memoryview(wide)[::2]


def backwards(data: bytes) -> memoryview:
    """A view with a step of minus one byte over data's bytes."""
    return memoryview(bytearray(data[::-1]))[::-1]


# (view of the panel's bytes, the frame it must give)
def views() -> Iterator[Tuple[str, memoryview, npt.NDArray[Any]]]:
    image = words(1)
    cells = image.byteswap().tobytes()
    yield "step 2", spread(cells), image
    yield "step -1", backwards(cells), image
    # Each item is the first of 64 zero bytes, the last one first: the
    # view's first item lies at the end of the buffer.
    yield "step -64", memoryview(bytes(W * H * 2 * 64))[::-64], np.zeros((H, W), np.uint16)
    yield "uint16 items", memoryview(image.byteswap().tobytes()).cast("H"), image


@pytest.mark.parametrize("name,view,expected", list(views()), ids=[v[0] for v in views()])
def test_a_strided_view_shows_its_own_items(fresh: Panel, name: str, view: memoryview,
                                            expected: npt.NDArray[Any]) -> None:
    assert fresh.show(view, full=True) == W * H
    assert np.array_equal(emulator.frame(), expected), name


def test_a_canvas_takes_strided_views_too() -> None:
    image = np.random.default_rng(2).integers(0, 65536, (6, 4), dtype=np.uint16)
    canvas = lcdkit.Canvas(4, 6)
    canvas.paste(spread(image.byteswap().tobytes()))
    assert np.array_equal(canvas.cells.byteswap(), image)
    icon = lcdkit.Canvas(4, 6)
    icon.image(backwards(image.astype("<u2").tobytes()), 0, 0, 4, 6)
    assert np.array_equal(icon.cells.byteswap(), image)


def test_the_extension_refuses_a_strided_buffer(fresh: Panel) -> None:
    with pytest.raises(lcdkit.ImageError, match="not one contiguous block"):
        fresh._module.show_buffer(spread(bytes(W * H * 2)), "cells", W, H, None, True)


def test_an_image_given_new_rows_during_show_is_read_whole() -> None:
    # Another thread swaps the image's core for a new one again and again,
    # freeing the one a show is reading unless the show holds it.
    run = run_python("""
        import threading
        import lcdkit
        from PIL import Image

        panel = lcdkit.Panel(backend="emulator", touch=False)
        image = Image.new("RGB", (320, 480), "red")
        stop = threading.Event()

        def swap():
            while not stop.is_set():
                image.im = Image.new("RGB", (320, 480), "blue").im

        thread = threading.Thread(target=swap)
        thread.start()
        for _ in range(300):
            panel.show(image, full=True)
        stop.set()
        thread.join()
        print("shown")
    """, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines()[-1] == "shown"
