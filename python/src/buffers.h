// A caller's pixels as a Source, checked: a Python buffer that is one
// C-contiguous block of the right length, or a Pillow image core whose rows
// are read in place. The caller keeps the buffer or core alive for the call.
#ifndef LCDKIT_PYTHON_BUFFERS_H
#define LCDKIT_PYTHON_BUFFERS_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "errors.h"
#include "pixels.h"

namespace lcdkit_py {

inline bool c_contiguous(const pybind11::buffer_info &info)
{
    pybind11::ssize_t step = info.itemsize;
    for (pybind11::ssize_t d = info.ndim; d-- > 0;) {
        if (info.shape[static_cast<std::size_t>(d)] > 1 &&
            info.strides[static_cast<std::size_t>(d)] != step)
            return false;
        step *= info.shape[static_cast<std::size_t>(d)];
    }
    return true;
}

// width x height pixels of format in data: one block of items of one byte
// or of one pixel each, exactly that long; ImageError names what is wrong.
inline Source buffer_source(const pybind11::buffer_info &info, Format format, uint32_t width,
                            uint32_t height, const std::string &what)
{
    Source source{format, width, height, static_cast<const uint8_t *>(info.ptr)};
    source.stride = std::size_t{width} * bytes_per_pixel(format);
    const auto item = static_cast<std::size_t>(info.itemsize);
    if (!c_contiguous(info))
        raise("ImageError", what + " is not one contiguous block (a strided view): pass "
                                   "bytes(view) or numpy.ascontiguousarray(array)");
    if (item != 1 && item != bytes_per_pixel(format))
        raise("ImageError", what + " has items of " + std::to_string(item) +
                                " bytes: use bytes or items of one pixel (" +
                                std::to_string(bytes_per_pixel(format)) + " bytes)");
    const std::size_t size = static_cast<std::size_t>(info.size) * item;
    if (size != source.stride * height)
        raise("ImageError", "an image of " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels takes " +
                                std::to_string(source.stride * height) + " bytes, got " +
                                std::to_string(size));
    return source;
}

// The rows of a Pillow image core of 4 bytes a pixel (RGB, RGBA, RGBX),
// in place: taken from the core itself with the GIL held, so another
// thread's thumbnail() or resize(), which gives the image a new core,
// cannot free them under the call while the caller holds this core.
inline Source pillow_source(const pybind11::handle &core)
{
    namespace py = pybind11;
    const auto size = core.attr("size").cast<std::pair<uint32_t, uint32_t>>();
    const std::string mode = core.attr("mode").cast<std::string>();
    if (mode != "RGB" && mode != "RGBA" && mode != "RGBX")
        raise("ImageError", "a Pillow image core of mode " + mode + ": use RGB, RGBA or RGBX");
    uintptr_t rows = 0;
    for (const py::handle entry : core.attr("unsafe_ptrs")) {
        const auto pair = entry.cast<std::pair<std::string, uintptr_t>>();
        if (pair.first == "image32")
            rows = pair.second;
    }
    if (rows == 0)
        raise("ImageError", "this Pillow image core lists no rows");
    Source source{Format::rgbx, size.first, size.second};
    source.rows = reinterpret_cast<const uint8_t *const *>(rows);
    return source;
}

}  // namespace lcdkit_py

#endif
