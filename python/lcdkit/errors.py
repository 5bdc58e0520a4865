"""The exceptions of lcdkit; each carries the library's own message."""


class LcdkitError(Exception):
    """Base of every lcdkit error."""


class ModuleError(LcdkitError):
    """The display module could not be started or used (a missing SPI or I2C
    device, a GPIO line held by another program, no GPIO chip)."""


class ImageError(LcdkitError, ValueError):
    """An image of the wrong size, mode, shape or type."""


class BmpError(LcdkitError, OSError):
    """A BMP file that cannot be opened or read."""


class EmulatorError(LcdkitError):
    """A wrong LCDSIM_* setting or touch script of the emulated module."""


class PictureError(LcdkitError, OSError):
    """A PNG or JPEG file that cannot be opened or read."""


class FontError(LcdkitError, OSError):
    """A font file that FreeType cannot load."""
