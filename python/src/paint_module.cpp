// Canvas: Paint over a buffer the Python object owns. Every drawing call is
// the C library's own; this file selects the canvas as Paint's target
// around each one and carries pixels to and from Pillow and numpy.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "GUI_BMP.h"
#include "GUI_Paint.h"
#include "buffers.h"
#include "capture.h"
#include "errors.h"
#include "fonts.h"
#include "pixels.h"
#include "text_images.h"

namespace py = pybind11;
using namespace lcdkit_py;

namespace {

// Finds the library's font object for a pixel size and returns its address, not a copy. An
// unlisted size throws, so callers never get a null pointer.
sFONT *font_of(int size)
{
    static constexpr struct {
        int size;
        sFONT *font;
    } kFonts[] = {{8, &Font8},   {12, &Font12}, {16, &Font16}, {20, &Font20},
                  {24, &Font24}, {48, &Font48}, {50, &Font50}};
    for (const auto &f : kFonts) {
        if (f.size == size)
            return f.font;
    }
    throw py::value_error("font " + std::to_string(size) + ": use 8, 12, 16, 20, 24, 48 or 50");
}

// The GB2312 fonts are of another type, cFONT, and exist here in two sizes only, so they have
// their own lookup; it throws in the same way as font_of.
cFONT *cn_font_of(int size)
{
    if (size == 12)
        return &Font12CN;
    if (size == 24)
        return &Font24CN;
    throw py::value_error("GB2312 font " + std::to_string(size) + ": use 12 or 24");
}

// Paint takes pen sizes as an enum, and a cast from int checks nothing, so the range is checked
// before it.
DOT_PIXEL dot_of(int size)
{
    if (size < 1 || size > 8)
        throw py::value_error("size " + std::to_string(size) + ": use 1 to 8 pixels");
    return static_cast<DOT_PIXEL>(size);
}

uint16_t u16(int value)  // Paint's coordinates wrap modulo 65536, as in C
{
    // For example, -1 becomes 65535 and 65536 becomes 0. The conversion to an unsigned type is
    // well defined for negative values too.
    return static_cast<uint16_t>(value);
}

// Owns the pixels as a numpy array and, beside it, a copy of Paint's state. The C library draws on
// one global, Paint, so draw puts the copy there for each call and takes the updated state back
// after it. Pixel conversions do not go through Paint: they write to the array by way of target().
class Canvas {
public:
    Canvas(uint16_t width, uint16_t height, uint16_t rotation, uint16_t background)
        : cells_({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)})
    {
        if (width == 0 || height == 0)
            throw py::value_error("a canvas needs at least one pixel");
        if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
            throw py::value_error("rotation " + std::to_string(rotation) +
                                  ": use 0, 90, 180 or 270");
        // Paint_NewImage and Paint_Clear work on the global, so its former value is put aside and
        // restored; creating a canvas does not change the target of any other.
        const PAINT saved = Paint;
        Paint_NewImage(cells_.mutable_data(), width, height, rotation, background, 16);
        // The new array's contents are indeterminate until this fills them. It has to follow
        // Paint_NewImage, which makes this buffer the current target.
        Paint_Clear(background);
        record_ = Paint;
        Paint = saved;
    }

    // Runs one Paint call with this canvas as the target.
    template <typename F>
    void draw(F &&call)
    {
        const PAINT saved = Paint;
        Paint = record_;
        // The address is taken from the array at each call, so the array and not the saved record
        // decides where the drawing goes.
        Paint.Image = cells_.mutable_data();
        call();
        // Keeps what the call changed in Paint's state for the next draw; set_mirror depends on
        // this to have a lasting effect.
        record_ = Paint;
        Paint = saved;
    }

    uint16_t width() const { return record_.Width; }
    uint16_t height() const { return record_.Height; }
    uint16_t rotation() const { return record_.Rotate; }
    uint16_t memory_width() const { return record_.WidthMemory; }
    uint16_t memory_height() const { return record_.HeightMemory; }
    uint16_t mirror() const { return record_.Mirror; }
    void set_mirror(uint8_t mirror)
    {
        if (mirror > MIRROR_ORIGIN)
            throw py::value_error("mirror " + std::to_string(mirror) +
                                  ": use MIRROR_NONE, MIRROR_HORIZONTAL, MIRROR_VERTICAL or "
                                  "MIRROR_ORIGIN");
        // Goes through draw because Paint_SetMirroring changes the global; the new setting reaches
        // record_ when draw copies Paint back.
        draw([&] { Paint_SetMirroring(mirror); });
    }
    // Copying an array_t copies a reference, not the pixels. Python gets the live buffer: what it
    // writes there shows in the canvas, and the memory lives on while Python holds the array.
    py::array_t<uint16_t> cells() const { return cells_; }

    // Describes the buffer by its memory size and rotation. The mirror setting is not passed on,
    // so it plays no part in load, load_rows or rgb888.
    Target target()
    {
        return Target{cells_.mutable_data(), record_.WidthMemory, record_.HeightMemory,
                      record_.Rotate};
    }

    // Compares with the logical size, the one seen after rotation, and demands an exact match:
    // nothing is scaled or cropped.
    void check_size(uint32_t w, uint32_t h)
    {
        const Target t = target();
        if (w != t.logical_width() || h != t.logical_height())
            raise("ImageError", "the image is " + std::to_string(w) + " x " + std::to_string(h) +
                                    ", the canvas is " + std::to_string(t.logical_width()) + " x " +
                                    std::to_string(t.logical_height()));
    }

    void load(const py::buffer &data, const std::string &format, uint32_t w, uint32_t h)
    {
        // Checks run from cheap to detailed: the format name, the size against the canvas, then in
        // buffer_source the layout and byte length. Pixels are written only after all three have
        // passed.
        const std::optional<Format> found = format_named(format);
        if (!found)
            raise("ImageError", "unknown pixel format \"" + format + "\"");
        check_size(w, h);
        // The buffer_info holds Python's buffer view until this method returns, which keeps the
        // pointer valid throughout convert.
        const py::buffer_info info = data.request();
        convert(buffer_source(info, *found, w, h, "the image"), target(), Box{0, 0, w, h});
    }

    // Pillow's rows, read from its image core in place (4 bytes a pixel).
    void load_rows(const py::object &core)
    {
        // The source points into the core's own rows; the reference held by the argument keeps
        // them alive until convert is done.
        const Source s = pillow_source(core);
        check_size(s.width, s.height);
        convert(s, target(), Box{0, 0, s.width, s.height});
    }

    py::bytes rgb888()
    {
        const Target t = target();
        // Three bytes for each cell of the buffer: a 320 x 480 canvas gives 460800. Starting from
        // size_t makes the whole product a size_t.
        std::string out(size_t{t.width} * t.height * 3, '\0');
        cells_to_rgb888(t, reinterpret_cast<uint8_t *>(out.data()));
        // Copies the string into a new bytes object, so the result does not follow later drawing.
        return py::bytes(out);
    }

    void load_bmp(const std::string &path)
    {
        uint8_t result = GUI_BMP_OK;
        // The capture is the outer call and the drawing the inner one, so all that the loader
        // prints lands in printed. The loader's result comes out through the captured variable, as
        // neither wrapper returns it.
        const std::string printed =
            run_captured([&] { draw([&] { result = GUI_ReadBmp(path.c_str()); }); });
        if (result == GUI_BMP_OK)
            return;
        static constexpr const char *kWhat[] = {"", "cannot be opened",
                                                "is not a BMP file this loader reads",
                                                "ends before its last row"};
        // A code without a text of its own takes the one for code 2: a result of 7 reads as a file
        // the loader does not read.
        std::string message = path + " " + kWhat[result < 4 ? result : 2];
        if (!printed.empty())
            message += "\n";
        // Carriage returns are dropped, so a printed "a\r\nb" gives the message two plain lines.
        for (const char c : printed) {
            if (c == '\n')
                message += "\n";
            else if (c != '\r')
                message += c;
        }
        // Printed text usually ends in a newline, which an exception's message should not. This
        // also removes the separator added above if nothing but carriage returns or blanks came
        // after it.
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        raise("BmpError", message);
    }

private:
    // Shaped height by width in memory order, whatever the rotation, so cells[y][x] follows the
    // buffer and not the drawing's axes.
    py::array_t<uint16_t> cells_;
    // Paint's state for this canvas between calls. Its Image pointer is not relied on, as draw
    // sets it anew.
    PAINT record_{};
};

}  // namespace

PYBIND11_MODULE(_paint, m)
{
    m.doc() = "Paint over a buffer Python owns; use lcdkit.Canvas.";
    m.attr("__version__") = LCDKIT_VERSION;
    // The methods take their arguments by position, with no names or defaults. Coordinates are
    // plain int, so negative ones are accepted and wrapped by u16, while pybind11 refuses a colour
    // or image size that does not fit its unsigned type.
    py::class_<Canvas>(m, "Canvas")
        .def(py::init<uint16_t, uint16_t, uint16_t, uint16_t>())
        .def_property_readonly("width", &Canvas::width)
        .def_property_readonly("height", &Canvas::height)
        .def_property_readonly("rotation", &Canvas::rotation)
        .def_property_readonly("memory_width", &Canvas::memory_width)
        .def_property_readonly("memory_height", &Canvas::memory_height)
        .def_property("mirror", &Canvas::mirror, &Canvas::set_mirror)
        .def_property_readonly("cells", &Canvas::cells)
        .def("load", &Canvas::load)
        .def("load_rows", &Canvas::load_rows)
        .def("rgb888", &Canvas::rgb888)
        .def("load_bmp", &Canvas::load_bmp)
        .def("clear", [](Canvas &c, uint16_t colour) { c.draw([&] { Paint_Clear(colour); }); })
        .def("clear_window",
             [](Canvas &c, int x0, int y0, int x1, int y1, uint16_t colour) {
                 c.draw([&] { Paint_ClearWindows(u16(x0), u16(y0), u16(x1), u16(y1), colour); });
             })
        .def("set_pixel",
             [](Canvas &c, int x, int y, uint16_t colour) {
                 c.draw([&] { Paint_SetPixel(u16(x), u16(y), colour); });
             })
        .def("point",
             [](Canvas &c, int x, int y, uint16_t colour, int size, bool around) {
                 // Looked up before draw, here and in the methods below, so that a bad size raises
                 // before Paint is switched to this canvas. The fonts are handled the same way.
                 const DOT_PIXEL dot = dot_of(size);
                 c.draw([&] {
                     Paint_DrawPoint(u16(x), u16(y), colour, dot,
                                     around ? DOT_FILL_AROUND : DOT_FILL_RIGHTUP);
                 });
             })
        .def(
            "line",
            [](Canvas &c, int x0, int y0, int x1, int y1, uint16_t colour, int width, bool dotted) {
                const DOT_PIXEL dot = dot_of(width);
                c.draw([&] {
                    Paint_DrawLine(u16(x0), u16(y0), u16(x1), u16(y1), colour, dot,
                                   dotted ? LINE_STYLE_DOTTED : LINE_STYLE_SOLID);
                });
            })
        .def("rectangle",
             [](Canvas &c, int x0, int y0, int x1, int y1, uint16_t colour, int width, bool fill) {
                 const DOT_PIXEL dot = dot_of(width);
                 c.draw([&] {
                     Paint_DrawRectangle(u16(x0), u16(y0), u16(x1), u16(y1), colour, dot,
                                         fill ? DRAW_FILL_FULL : DRAW_FILL_EMPTY);
                 });
             })
        .def("circle",
             [](Canvas &c, int x, int y, int radius, uint16_t colour, int width, bool fill) {
                 const DOT_PIXEL dot = dot_of(width);
                 c.draw([&] {
                     Paint_DrawCircle(u16(x), u16(y), u16(radius), colour, dot,
                                      fill ? DRAW_FILL_FULL : DRAW_FILL_EMPTY);
                 });
             })
        .def("char",
             [](Canvas &c, int x, int y, char ch, int font, uint16_t ink, uint16_t paper) {
                 sFONT *f = font_of(font);
                 // Mind the order of the colours: Paint_DrawChar takes ink before paper, while the
                 // string, number and time calls take paper before ink. The Python arguments
                 // follow each C call.
                 c.draw([&] { Paint_DrawChar(u16(x), u16(y), ch, f, ink, paper); });
             })
        .def("text",
             [](Canvas &c, int x, int y, const std::string &text, int font, uint16_t paper,
                uint16_t ink) {
                 sFONT *f = font_of(font);
                 // The text goes over as a C string, so a NUL character inside it ends the drawing
                 // there.
                 c.draw([&] { Paint_DrawString_EN(u16(x), u16(y), text.c_str(), f, paper, ink); });
             })
        .def("text_cn",
             [](Canvas &c, int x, int y, const py::bytes &gb2312, int font, uint16_t paper,
                uint16_t ink) {
                 cFONT *f = cn_font_of(font);
                 // Taken as bytes because a Python str would arrive here encoded as UTF-8, not
                 // GB2312. The copy gives the C call a terminated string.
                 const std::string text = gb2312;
                 c.draw([&] { Paint_DrawString_CN(u16(x), u16(y), text.c_str(), f, paper, ink); });
             })
        .def("number",
             [](Canvas &c, int x, int y, int32_t value, int font, uint16_t paper, uint16_t ink) {
                 sFONT *f = font_of(font);
                 c.draw([&] { Paint_DrawNum(u16(x), u16(y), value, f, paper, ink); });
             })
        .def("decimal",
             [](Canvas &c, int x, int y, double value, uint8_t decimals, int font, uint16_t paper,
                uint16_t ink) {
                 sFONT *f = font_of(font);
                 c.draw(
                     [&] { Paint_DrawFloatNum(u16(x), u16(y), value, decimals, f, paper, ink); });
             })
        .def("time",
             [](Canvas &c, int x, int y, uint8_t hour, uint8_t minute, uint8_t second, int font,
                uint16_t paper, uint16_t ink) {
                 sFONT *f = font_of(font);
                 // The first three fields are not given by the caller and stay zero; only the time
                 // of day is filled in.
                 PAINT_TIME t{0, 0, 0, hour, minute, second};
                 c.draw([&] { Paint_DrawTime(u16(x), u16(y), &t, f, paper, ink); });
             })
        .def("text_ttf",
             [](Canvas &c, int x, int y, const std::string &text, const std::string &font_path,
                int size, uint16_t colour, std::optional<uint16_t> background) {
                 // text_ttf gets a function that runs any call with this canvas as Paint's target,
                 // so it can draw without knowing Canvas. The coordinates go over as int, not
                 // wrapped here, and a background of None arrives as an empty optional. Its result
                 // is returned to Python.
                 return text_ttf([&](const std::function<void()> &call) { c.draw(call); }, x, y,
                                 text, font_path, size, colour, background);
             })
        .def("png",
             [](Canvas &c, const std::string &path, int x, int y) {
                 // The same arrangement for image files: the reader decides when to draw and does
                 // so through the function it is given.
                 read_png([&](const std::function<void()> &call) { c.draw(call); }, path, x, y);
             })
        .def("jpeg",
             [](Canvas &c, const std::string &path, int x, int y) {
                 read_jpeg([&](const std::function<void()> &call) { c.draw(call); }, path, x, y);
             })
        .def("image", [](Canvas &c, const py::buffer &data, int x, int y, uint16_t w, uint16_t h) {
            const py::buffer_info info = data.request();
            // The C call gets a bare pointer and no strides, so a view with gaps between its rows
            // has to be refused.
            if (!c_contiguous(info))
                raise("ImageError", "the image's words are not one contiguous block (a strided "
                                    "view): pass bytes(view)");
            // Two bytes a pixel, counted in bytes whatever the item size: 10 x 10 needs 200, as
            // 200 bytes or 100 words. A longer buffer is accepted, where load wants the exact
            // length.
            if (static_cast<size_t>(info.size * info.itemsize) < size_t{2} * w * h)
                raise("ImageError", "an image of " + std::to_string(w) + " x " + std::to_string(h) +
                                        " takes " + std::to_string(2 * w * h) + " bytes");
            c.draw([&] {
                Paint_DrawImage(static_cast<const unsigned char *>(info.ptr), u16(x), u16(y), w, h);
            });
        });
}
