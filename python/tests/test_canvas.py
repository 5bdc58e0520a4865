"""Canvas: the C library's Paint over a buffer Python owns, to and from
Pillow and numpy."""

from __future__ import annotations

from typing import Any, Callable

import numpy as np
import numpy.typing as npt
import pytest
from PIL import Image

import lcdkit
from conftest import SOURCE_DIR

BMPSUITE = SOURCE_DIR / "tests" / "data" / "bmpsuite" / "g"


Array = npt.NDArray[Any]


def rgb565(image: Image.Image) -> Array:
    rgb = np.asarray(image.convert("RGB")).astype(np.uint16)
    return (rgb[..., 0] >> 3) << 11 | (rgb[..., 1] >> 2) << 5 | rgb[..., 2] >> 3


@pytest.mark.parametrize("name", ["pal1.bmp", "pal4.bmp", "pal8.bmp", "pal8topdown.bmp",
                                  "rgb16-565.bmp", "rgb24.bmp", "rgb32.bmp"])
def test_a_bmp_file_reads_as_pillow_reads_it(name: str) -> None:
    expected = rgb565(Image.open(BMPSUITE / name))
    h, w = expected.shape
    canvas = lcdkit.Canvas(w, h)
    canvas.bmp(BMPSUITE / name)
    assert np.array_equal(canvas.to_array(), expected)


@pytest.mark.parametrize("path,message", [
    ("/nonexistent.bmp", "/nonexistent.bmp cannot be opened"),
    (__file__, "is not a BMP file this loader reads"),
])
def test_a_bad_bmp_raises_with_the_loader_message(path: str, message: str) -> None:
    with pytest.raises(lcdkit.BmpError, match=message):
        lcdkit.Canvas(16, 16).bmp(path)


@pytest.mark.parametrize("rotation", [0, 90, 180, 270])
def test_rotation_turns_the_drawing_onto_the_buffer(rotation: int) -> None:
    canvas = lcdkit.Canvas(40, 60, rotation=rotation)
    assert canvas.size == ((60, 40) if rotation % 180 else (40, 60))
    canvas.rectangle(2, 3, 12, 8, lcdkit.RED, fill=True)
    canvas.line(0, 0, canvas.width - 1, canvas.height - 1, lcdkit.BLUE)
    logical = canvas.to_array()
    assert logical.shape == (canvas.height, canvas.width)
    assert logical[5, 5] == lcdkit.RED and logical[0, 0] == lcdkit.BLUE
    assert np.array_equal(canvas.cells.byteswap(), np.rot90(logical, k=-rotation // 90))


@pytest.mark.parametrize("mirror,flip", [
    (lcdkit.MIRROR_HORIZONTAL, lambda a: a[:, ::-1]),
    (lcdkit.MIRROR_VERTICAL, lambda a: a[::-1, :]),
    (lcdkit.MIRROR_ORIGIN, lambda a: a[::-1, ::-1]),
])
def test_mirroring_flips_the_drawing(mirror: int, flip: Callable[[Array], Array]) -> None:
    plain, mirrored = lcdkit.Canvas(30, 20), lcdkit.Canvas(30, 20)
    mirrored.mirror = mirror
    assert mirrored.mirror == mirror
    for canvas in (plain, mirrored):
        canvas.circle(8, 8, 5, lcdkit.GREEN, fill=True)
        canvas.text(12, 2, "A", 12, lcdkit.BLACK)
    assert np.array_equal(mirrored.cells, flip(plain.cells))


def test_text_and_numbers_are_the_same_glyphs_wherever_drawn() -> None:
    canvas = lcdkit.Canvas(200, 120)
    canvas.text(0, 0, "Hi 7", 16, lcdkit.BLACK)
    canvas.number(0, 40, 7, 16, lcdkit.BLACK)
    canvas.time(0, 80, 12, 34, 56, 16, lcdkit.BLACK)
    canvas.decimal(100, 80, 3.25, 2, 16, lcdkit.BLACK)
    cells = canvas.to_array()
    assert (cells[0:16] != lcdkit.WHITE).any()
    # "7" as a number is the fourth character of the string.
    width = np.nonzero((cells[0:16] != lcdkit.WHITE).any(axis=0))[0]
    seven = cells[40:56]
    seven_cols = np.nonzero((seven != lcdkit.WHITE).any(axis=0))[0]
    glyph = seven[:, seven_cols.min():seven_cols.max() + 1]
    assert width.max() - glyph.shape[1] + 1 >= 0
    assert np.array_equal(cells[0:16, width.max() - glyph.shape[1] + 1:width.max() + 1], glyph)


def test_transparent_paper_keeps_the_background() -> None:
    canvas = lcdkit.Canvas(60, 30, background=lcdkit.BLUE)
    canvas.text(2, 2, "Ab", 24, lcdkit.YELLOW, paper=lcdkit.TRANSPARENT)
    assert set(np.unique(canvas.to_array())) == {lcdkit.BLUE, lcdkit.YELLOW}


def test_chinese_text_draws_in_its_two_fonts() -> None:
    for font in (12, 24):
        canvas = lcdkit.Canvas(80, 40)
        canvas.text_cn(0, 0, "触摸", font, lcdkit.RED)
        assert (canvas.to_array() == lcdkit.RED).any()


def test_cells_are_the_buffer_itself() -> None:
    canvas = lcdkit.Canvas(10, 10)
    cells = canvas.cells
    cells[3, 4] = 0x00F8  # red with its bytes exchanged
    assert canvas.to_array()[3, 4] == lcdkit.RED
    canvas.pixel(5, 6, lcdkit.GREEN)
    assert cells[6, 5] == 0xE007


def test_to_and_from_pillow_and_numpy() -> None:
    rng = np.random.default_rng(8)
    rgb = rng.integers(0, 256, (48, 32, 3), dtype=np.uint8)
    image = Image.fromarray(rgb, "RGB")
    canvas = lcdkit.Canvas.from_image(image)
    assert np.array_equal(canvas.to_array(), rgb565(image))
    back = np.asarray(canvas.to_image())
    # 5 and 6 bits widened: the top bits are the image's own.
    assert np.array_equal(back[..., 0] >> 3, rgb[..., 0] >> 3)
    assert np.array_equal(back[..., 1] >> 2, rgb[..., 1] >> 2)
    words = canvas.to_array()
    other = lcdkit.Canvas(32, 48)
    other.paste(words)
    assert np.array_equal(other.cells, canvas.cells)
    turned = lcdkit.Canvas.from_image(image.transpose(Image.Transpose.ROTATE_90), rotation=90)
    assert turned.size == (48, 32)


def test_an_image_of_icon_words_is_drawn_at_its_place() -> None:
    canvas = lcdkit.Canvas(20, 20)
    words = np.full((4, 5), lcdkit.MAGENTA, dtype="<u2")
    canvas.image(words.tobytes(), 3, 2, 5, 4)
    drawn = canvas.to_array()
    assert (drawn[2:6, 3:8] == lcdkit.MAGENTA).all()
    assert (drawn == lcdkit.MAGENTA).sum() == 20


@pytest.mark.parametrize("call,message", [
    (lambda c: c.text(0, 0, "x", 13), "font 13: use 8, 12, 16, 20, 24, 48 or 50"),
    (lambda c: c.text_cn(0, 0, "x", 16), "GB2312 font 16: use 12 or 24"),
    (lambda c: c.point(0, 0, lcdkit.RED, 9), "size 9: use 1 to 8 pixels"),
    (lambda c: setattr(c, "mirror", 4), "mirror 4: use MIRROR_NONE"),
    (lambda c: c.paste(Image.new("RGB", (3, 3))), "the image is 3 x 3, the canvas is 10 x 10"),
    (lambda c: c.image(b"12", 0, 0, 2, 2), "an image of 2 x 2 takes 8 bytes"),
])
def test_wrong_arguments_raise(call: Callable[[lcdkit.Canvas], None], message: str) -> None:
    with pytest.raises(ValueError, match=message):
        call(lcdkit.Canvas(10, 10))
