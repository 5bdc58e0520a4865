"""Canvas.text_ttf, Canvas.png and Canvas.jpeg: the C library's text and
pictures, drawn as a C program draws them."""
import pathlib

import pytest
from PIL import Image, ImageFont

import lcdkit

SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def _built(draw: str) -> bool:
    """Whether the build has the library behind a Canvas call; without it
    the call raises LcdkitError naming the packages to install."""
    canvas = lcdkit.Canvas(1, 1)
    try:
        if draw == "text_ttf":
            canvas.text_ttf(0, 0, "", "/nonexistent/font.ttf", 1)
        else:
            getattr(canvas, draw)("/nonexistent/picture")
    except (lcdkit.FontError, lcdkit.PictureError):
        return True
    except lcdkit.LcdkitError as error:
        assert "built without" in str(error)
        return False
    return True


needs_text = pytest.mark.skipif(not _built("text_ttf"), reason="lcdkit_text not built")
needs_images = pytest.mark.skipif(not _built("png"), reason="lcdkit_images not built")


def rgb565(r: int, g: int, b: int) -> int:
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


@needs_text
def test_text_ttf_returns_the_advance_and_inks_the_canvas() -> None:
    canvas = lcdkit.Canvas(120, 40)
    advance = canvas.text_ttf(2, 2, "Grüße", SANS, 20, lcdkit.BLACK)
    # Hinted advances: whole pixels, near Pillow's unhinted ones.
    assert abs(advance - ImageFont.truetype(SANS, 20).getlength("Grüße")) < 2
    cells = canvas.to_array()
    inked = (cells != lcdkit.WHITE).any(axis=0).nonzero()[0]
    assert inked.min() >= 2 and advance - 3 <= inked.max() - 2 < advance
    opaque = lcdkit.Canvas(120, 40)
    opaque.text_ttf(0, 0, "Grüße", SANS, 20, lcdkit.WHITE, background=lcdkit.BLACK)
    assert (opaque.to_array()[:, :advance] != lcdkit.WHITE).any()


@needs_text
def test_a_font_that_cannot_be_loaded_raises_font_error(tmp_path: pathlib.Path) -> None:
    canvas = lcdkit.Canvas(10, 10)
    with pytest.raises(lcdkit.FontError, match="cannot load the font"):
        canvas.text_ttf(0, 0, "a", tmp_path / "none.ttf", 12)
    with pytest.raises(ValueError, match="size 0: use 1 to 65535 pixels"):
        canvas.text_ttf(0, 0, "a", SANS, 0)


@needs_images
@pytest.mark.parametrize("suffix,draw", [(".png", "png"), (".jpg", "jpeg")])
def test_pictures_are_pillows_pixels_in_rgb565(tmp_path: pathlib.Path, suffix: str,
                                                draw: str) -> None:
    path = tmp_path / f"p{suffix}"
    im = Image.frombytes("RGB", (16, 8), bytes(
        v for y in range(8) for x in range(16) for v in (x * 16, y * 32, 255 - x * 8)))
    im.save(path)
    canvas = lcdkit.Canvas(20, 10)
    getattr(canvas, draw)(path, 2, 1)
    with Image.open(path) as decoded:
        want = decoded.convert("RGB")
    cells = canvas.to_array()
    for y in range(8):
        for x in range(16):
            assert cells[y + 1, x + 2] == rgb565(*want.getpixel((x, y))), (x, y)
    assert cells[0, 0] == lcdkit.WHITE


@needs_images
def test_a_file_that_cannot_be_read_raises_picture_error(tmp_path: pathlib.Path) -> None:
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"not a png at all")
    canvas = lcdkit.Canvas(10, 10)
    with pytest.raises(lcdkit.PictureError, match="refused: no PNG signature"):
        canvas.png(bad)
    with pytest.raises(lcdkit.PictureError, match="Cann't open the file"):
        canvas.jpeg(tmp_path / "none.jpg")
