"""RGB565 colours, as the C library's callers write them."""

WHITE = 0xFFFF
BLACK = 0x0000
RED = 0xF800
GREEN = 0x07E0
BLUE = 0x001F
YELLOW = 0xFFE0
CYAN = 0x07FF
MAGENTA = 0xF81F
GRAY = 0x8430


def rgb565(red: int, green: int, blue: int) -> int:
    """The RGB565 word of an 8-bit-per-channel colour (low bits dropped)."""
    for name, value in (("red", red), ("green", green), ("blue", blue)):
        if not 0 <= value <= 255:
            raise ValueError(f"{name} {value}: use 0 to 255")
    return (red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3
