"""Images of every kind arrive pixel-exact on the emulated panel, and only
what changed is sent."""

from __future__ import annotations

import re
from typing import Any, Callable, Dict, Iterator, Tuple

import numpy as np
import numpy.typing as npt
import pytest
from PIL import Image

import lcdkit
from lcdkit import Panel, emulator

W, H = 320, 480


def rgb565(rgb: npt.NDArray[Any]) -> npt.NDArray[Any]:
    rgb = rgb.astype(np.uint16)
    return (rgb[..., 0] >> 3) << 11 | (rgb[..., 1] >> 2) << 5 | rgb[..., 2] >> 3


def noise(width: int, height: int, seed: int) -> npt.NDArray[Any]:
    return np.random.default_rng(seed).integers(0, 256, (height, width, 3), dtype=np.uint8)


def pillow(mode: str, width: int = W, height: int = H, seed: int = 1) -> Image.Image:
    return Image.fromarray(noise(width, height, seed), "RGB").convert(mode)


# (what is shown, the RGB565 frame it must give)
def cases() -> Iterator[Tuple[str, object, npt.NDArray[Any]]]:
    rgb = noise(W, H, 2)
    words = np.random.default_rng(3).integers(0, 65536, (H, W), dtype=np.uint16)
    for mode in ("RGB", "RGBA", "RGBX", "L", "P", "1", "CMYK", "LA", "I", "F", "YCbCr", "HSV"):
        image = pillow(mode)
        yield f"pillow-{mode}", image, rgb565(np.asarray(image.convert("RGB")))
    yield "numpy-uint16", words, words
    yield "numpy-uint8x3", rgb, rgb565(rgb)
    yield "numpy-strided", np.ascontiguousarray(np.repeat(rgb, 2, axis=1))[:, ::2], rgb565(rgb)
    yield "bytes", words.byteswap().tobytes(), words
    yield "bytearray", bytearray(words.byteswap().tobytes()), words


@pytest.mark.parametrize("name,image,expected", list(cases()), ids=lambda v: v if isinstance(v, str) else "")
def test_each_kind_arrives_pixel_exact(fresh: Panel, name: str, image: Any,
                                        expected: npt.NDArray[Any]) -> None:
    fresh.show(image, full=True)
    assert np.array_equal(emulator.frame(), expected), name


@pytest.mark.parametrize("rotation", [0, 90, 180, 270])
def test_a_rotated_image_is_shown_upright(fresh: Panel, rotation: int) -> None:
    fresh.rotation = rotation
    width, height = (H, W) if rotation % 180 else (W, H)
    assert fresh.size == (width, height)
    image = noise(width, height, rotation)
    fresh.show(Image.fromarray(image, "RGB"), full=True)
    # Paint's rotation turns the drawing clockwise onto the panel.
    assert np.array_equal(emulator.frame(), np.rot90(rgb565(image), k=-rotation // 90))


def last_window() -> Tuple[Tuple[int, int], Tuple[int, int]]:
    """The last CASET and RASET as inclusive (start, end) pairs."""
    found: Dict[int, Tuple[int, int]] = {}
    for cmd, params in reversed(emulator.commands()):
        if cmd in (0x2A, 0x2B) and cmd not in found:
            found[cmd] = (params[0] << 8 | params[1], params[2] << 8 | params[3])
        if len(found) == 2:
            return found[0x2A], found[0x2B]
    raise AssertionError("no window sent")


def test_only_the_changed_area_is_sent(fresh: Panel) -> None:
    image = noise(W, H, 4)
    fresh.show(image, full=True)
    assert fresh.show(image) == 0
    emulator.clear_trace()
    assert emulator.spi_data_bytes() == 0
    image[100:110, 40:60] = 255 - image[100:110, 40:60]
    assert fresh.show(image) == 200
    assert last_window() == ((40, 59), (100, 109))
    # Two address windows of four bytes, then two bytes a pixel.
    assert emulator.spi_data_bytes() == 8 + 2 * 200
    assert np.array_equal(emulator.frame(), rgb565(image))


def test_full_sends_everything(fresh: Panel) -> None:
    image = noise(W, H, 5)
    fresh.show(image)
    emulator.clear_trace()
    assert fresh.show(image, full=True) == W * H
    assert emulator.spi_data_bytes() == 8 + 2 * W * H


@pytest.mark.parametrize("rotation,box,window", [
    (0, (10, 20, 30, 25), ((10, 29), (20, 24))),
    (90, (0, 0, 480, 1), ((319, 319), (0, 479))),
    (180, (0, 0, 2, 3), ((318, 319), (477, 479))),
    (270, (5, 7, 6, 8), ((7, 7), (474, 474))),
])
def test_a_box_sends_that_rectangle_alone(fresh: Panel, rotation: int,
                                          box: Tuple[int, int, int, int], window: Tuple[Tuple[int, int], Tuple[int, int]]) -> None:
    fresh.rotation = rotation
    width, height = fresh.size
    before = noise(width, height, 6)
    fresh.show(before, full=True)
    after = noise(width, height, 7)
    emulator.clear_trace()
    left, top, right, bottom = box
    assert fresh.show(after, box=box) == (right - left) * (bottom - top)
    assert last_window() == window
    expected = before.copy()
    expected[top:bottom, left:right] = after[top:bottom, left:right]
    assert np.array_equal(emulator.frame(), np.rot90(rgb565(expected), k=-rotation // 90))
    # What the box sent counts as shown: showing the same again sends nothing.
    assert fresh.show(expected) == 0


def test_a_canvas_is_shown_as_drawn(fresh: Panel) -> None:
    canvas = lcdkit.Canvas(320, 480, rotation=90)
    canvas.rectangle(10, 10, 100, 60, lcdkit.BLUE, fill=True)
    canvas.text(20, 100, "landscape", 24, lcdkit.RED)
    fresh.rotation = 90
    fresh.show(canvas, full=True)
    assert np.array_equal(emulator.frame(), canvas.cells.byteswap())
    assert np.array_equal(emulator.frame(), np.rot90(canvas.to_array(), k=-1))


def test_clear_fills_the_panel_and_counts_as_shown(fresh: Panel) -> None:
    fresh.clear(lcdkit.GREEN)
    assert (emulator.frame() == lcdkit.GREEN).all()
    assert fresh.show(np.full((H, W), lcdkit.GREEN, dtype=np.uint16)) == 0


@pytest.mark.parametrize("image,message", [
    (Image.new("RGB", (319, 480)), "the image is 319 x 480, the panel at rotation 0 shows 320 x 480"),
    (np.zeros((480, 320), dtype=np.int32), "use uint16 (H, W) RGB565 or uint8 (H, W, 3) RGB"),
    (np.zeros((480, 320, 4), dtype=np.uint8), "use uint16 (H, W) RGB565 or uint8 (H, W, 3) RGB"),
    (b"\0" * 100, "takes 307200 bytes, got 100"),
    ("a string", "cannot show a str"),
])
def test_a_wrong_image_raises_image_error(fresh: Panel, image: Any, message: str) -> None:
    with pytest.raises(lcdkit.ImageError, match=re.escape(message)):
        fresh.show(image)


@pytest.mark.parametrize("box", [(0, 0, 0, 10), (10, 0, 5, 10), (0, 0, 321, 10), (0, 470, 10, 481)])
def test_a_box_off_the_image_raises(fresh: Panel, box: Tuple[int, int, int, int]) -> None:
    with pytest.raises(lcdkit.ImageError, match="is not a non-empty part of the 320 x 480 image"):
        fresh.show(Image.new("RGB", (W, H)), box=box)


def test_a_bad_rotation_raises(fresh: Panel) -> None:
    with pytest.raises(lcdkit.ImageError, match="rotation 45: use 0, 90, 180 or 270"):
        fresh.rotation = 45


def test_the_backlight_takes_the_pwm_range(fresh: Panel) -> None:
    fresh.backlight(1024)
    assert any(line.endswith("pwm 18 1024") for line in emulator.trace())
    with pytest.raises(ValueError, match="use 0 .off. to 1024 .full."):
        fresh.backlight(1025)


@pytest.mark.parametrize("board", ["pi3", "pi4", "pi5"])
def test_the_bus_time_model_charges_a_full_frame(fresh: Panel, board: emulator.Board) -> None:
    image = noise(W, H, 9)
    emulator.set_board(board)
    try:
        assert emulator.board() == board
        start = emulator.now_us()
        fresh.show(image, full=True)
        spent = emulator.now_us() - start
    finally:
        emulator.set_board("none")
    # At least the wire time of 307200 bytes at the 40 MHz asked for; the
    # boards run the SPI at or below it, plus a cost per transfer.
    assert spent >= 307200 * 8 / 40
    start = emulator.now_us()
    fresh.show(image, full=True)
    assert emulator.now_us() == start  # no board: no bus time


@pytest.mark.parametrize("canvas,message", [
    (lambda: lcdkit.Canvas(480, 320), "the Canvas's buffer is 480 x 320; the panel's is 320 x 480"),
    (lambda: lcdkit.Canvas(160, 960), "the Canvas's buffer is 160 x 960; the panel's is 320 x 480"),
    (lambda: lcdkit.Canvas(480, 320, rotation=90), "the Canvas's buffer is 480 x 320"),
    (lambda: lcdkit.Canvas(320, 480, rotation=90),
     "the Canvas is drawn at rotation 90, the panel is at 0"),
], ids=["landscape buffer", "long buffer", "landscape buffer turned", "turned canvas"])
def test_a_canvas_of_another_shape_or_rotation_raises(fresh: Panel,
                                                      canvas: Callable[[], lcdkit.Canvas],
                                                      message: str) -> None:
    emulator.clear_trace()
    with pytest.raises(lcdkit.ImageError, match=re.escape(message)):
        fresh.show(canvas(), full=True)
    assert emulator.spi_data_bytes() == 0


@pytest.mark.parametrize("rotation", [0, 90])
@pytest.mark.parametrize("mirror", [lcdkit.MIRROR_HORIZONTAL, lcdkit.MIRROR_VERTICAL,
                                    lcdkit.MIRROR_ORIGIN])
def test_a_box_of_a_mirrored_canvas_sends_what_it_drew(fresh: Panel, rotation: int, mirror: int) -> None:
    fresh.rotation = rotation
    canvas = lcdkit.Canvas(320, 480, rotation=rotation)
    canvas.mirror = mirror
    fresh.show(canvas, full=True)
    canvas.clear_window(20, 30, 60, 70, lcdkit.RED)
    assert fresh.show(canvas, box=(20, 30, 60, 70)) == 40 * 40
    assert np.array_equal(emulator.frame(), canvas.cells.byteswap())


def test_display_sleep_darkens_the_glass_and_wake_brings_the_picture_back(fresh: Panel) -> None:
    fresh.clear(0xF800)
    fresh.backlight(300)
    emulator.clear_trace()
    fresh.display_sleep()
    assert not emulator.glass().any()
    assert (emulator.frame() == 0xF800).all()
    fresh.display_wake()
    assert (emulator.glass() == 0xF800).all()
    events = [line.split(" ", 1)[1] for line in emulator.trace()]
    assert [e for e in events if e.startswith(("spi 0 dc=0", "delay", "pwm"))] == [
        "spi 0 dc=0 1 28",
        "spi 0 dc=0 1 10",
        "pwm 18 0",
        "delay 120",
        "spi 0 dc=0 1 11",
        "delay 5",
        "spi 0 dc=0 1 29",
        "pwm 18 300",
    ]
