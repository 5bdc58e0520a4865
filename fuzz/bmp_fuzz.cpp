// Fuzzes GUI_ReadBmp, drawing into a Paint image of every rotation and depth.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "GUI_BMP.h"
#include "reader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = reader_input::write_input(data, size);
    const std::vector<uint16_t> image =
        reader_input::new_paint_image(reader_input::pick_byte(data, size));
    const uint8_t result = GUI_ReadBmp(path);
    if (result > GUI_BMP_TRUNCATED) {
        abort();  // not one of the results the header names
    }
    return 0;
}
