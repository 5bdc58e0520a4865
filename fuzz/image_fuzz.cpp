// Fuzzes GUI_ReadPng or GUI_ReadJpeg (IMAGE_FUZZ_READER), drawing into a Paint
// image of every rotation and depth, at a position near the edges or not.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "GUI_Images.h"
#include "reader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = reader_input::write_input(data, size);
    const uint8_t pick = reader_input::pick_byte(data, size);
    const std::vector<uint16_t> image = reader_input::new_paint_image(pick);
    const auto at = static_cast<uint16_t>(pick & 8 ? reader_input::kHeight - 3 : 0);
    const uint8_t result = IMAGE_FUZZ_READER(path, at, at);
    if (result > GUI_IMAGE_TOO_LARGE) {
        abort();  // not one of the results the header names
    }
    return 0;
}
