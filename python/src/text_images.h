// Canvas.text_ttf, Canvas.png and Canvas.jpeg: lcdkit_text and
// lcdkit_images behind the canvas, each when the build has it.
#ifndef LCDKIT_PYTHON_TEXT_IMAGES_H
#define LCDKIT_PYTHON_TEXT_IMAGES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lcdkit_py {

// Runs a Paint call with the canvas as Paint's target.
using DrawOn = std::function<void(const std::function<void()> &)>;

// The advance of the widest line; FontError when the font cannot be loaded.
int text_ttf(const DrawOn &draw, int x, int y, const std::string &text,
             const std::string &font_path, int size, uint16_t colour,
             std::optional<uint16_t> background);

// ImageError with the reader's line when the file cannot be drawn.
void read_png(const DrawOn &draw, const std::string &path, int x, int y);
void read_jpeg(const DrawOn &draw, const std::string &path, int x, int y);

}  // namespace lcdkit_py

#endif
