// A Linux framebuffer device (/dev/fbN), mapped and polled.
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "options.h"
#include "row_compare.h"
#include "sources.h"

namespace mirror {
namespace {

// Owns the descriptor and the mapping of the device. Each grab runs compare_rows over the visible
// part, which brings last_ up to date and yields the damage in one go.
class FbdevSource : public Source {
public:
    FbdevSource(std::string path, int fd, uint8_t *map, std::size_t size, FrameView view)
        : path_(std::move(path)), fd_(fd), map_(map), size_(size), view_(view)
    {
    }
    ~FbdevSource() override
    {
        // map_ is the start of the mapping, as munmap needs it; the view's pixels may begin
        // further in.
        munmap(map_, size_);
        close(fd_);
    }
    FbdevSource(const FbdevSource &) = delete;
    FbdevSource &operator=(const FbdevSource &) = delete;

    std::string name() const override { return "fbdev (" + path_ + ")"; }
    int width() const override { return view_.width; }
    int height() const override { return view_.height; }

    Grab grab(Capture *capture) override
    {
        std::vector<Rect> damage = compare_rows(view_, &last_);
        if (damage.empty())
            return Grab::unchanged;
        // Our copy is the frame: the device may change while we fit it.
        capture->frame = {last_.data(), view_.width, view_.height,
                          static_cast<std::size_t>(view_.width) * bytes_per_pixel(view_.format),
                          view_.format};
        capture->damage = std::move(damage);
        return Grab::frame;
    }

private:
    std::string path_;
    int fd_;
    uint8_t *map_;
    std::size_t size_;
    FrameView view_;
    // Packed pixels of the last grab, empty before the first. The captured frame points into it,
    // so the next grab changes that frame.
    std::vector<uint8_t> last_;
};

// The formats we read, from the device's bit fields.
bool format_of(const fb_var_screeninfo &var, PixelFormat *format)
{
    // Red at bit 16, green at 8 and blue at 0 make a pixel 0xrrggbb in its low 24 bits; the length
    // of the transparency field tells whether the top byte is alpha or unused.
    if (var.bits_per_pixel == 32 && var.red.offset == 16 && var.green.offset == 8 &&
        var.blue.offset == 0 && var.red.length == 8) {
        *format = var.transp.length == 8 ? PixelFormat::argb8888 : PixelFormat::xrgb8888;
        return true;
    }
    // Six bits of green between red at 11 and blue at 0 are what mark RGB565 among the 16-bit
    // layouts.
    if (var.bits_per_pixel == 16 && var.red.offset == 11 && var.green.offset == 5 &&
        var.blue.offset == 0 && var.green.length == 6) {
        *format = PixelFormat::rgb565;
        return true;
    }
    return false;
}

}  // namespace

// Each failure after the open closes fd before returning null; on success the FbdevSource takes
// over fd and mapping.
std::unique_ptr<Source> open_fbdev_source(const Options &options, std::string *why)
{
    const std::string &path = options.fb;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0) {
        *why = path + " is not a framebuffer device: " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    PixelFormat format;
    if (!format_of(var, &format)) {
        *why = path + ": " + std::to_string(var.bits_per_pixel) +
               " bits a pixel in a layout we do not read (XRGB8888, ARGB8888 or RGB565)";
        close(fd);
        return nullptr;
    }
    // The visible part can start inside a larger virtual screen. With yoffset 480, xoffset 0 and
    // lines of 1600 bytes it starts at byte 768000, and 480 visible rows make size 1536000.
    const std::size_t offset = std::size_t{var.yoffset} * fix.line_length +
                               std::size_t{var.xoffset} * var.bits_per_pixel / 8;
    const std::size_t size = offset + std::size_t{fix.line_length} * var.yres;
    // Mapped from the start of the device, since mmap takes only page-aligned offsets; the offset
    // is added to the pointer in the view instead.
    void *map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        *why = "cannot map " + path + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    const FrameView view{static_cast<uint8_t *>(map) + offset, static_cast<int>(var.xres),
                         static_cast<int>(var.yres), fix.line_length, format};
    return std::make_unique<FbdevSource>(path, fd, static_cast<uint8_t *>(map), size, view);
}

}  // namespace mirror
