// lcdkit-mirror's scenes on a 480 x 320 screen, by the emulator's bus-time
// model of each board: what our sending (st7796_update of the fitted frame)
// costs against the kernel route's (one rectangle around all damage, sent
// whole), frames a second and bytes a frame; interlaced video's fields a
// second; and the CPU time here of fitting and comparing a frame.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "fit.h"
#include "lcdsim.h"
#include "mirror.h"
#include "quiet_stdout.h"
#include "st7796.h"

namespace {

using mirror::Rect;

constexpr int kW = 480, kH = 320;
constexpr int kFrames = 60;
constexpr std::size_t kCells = std::size_t{ST7796_WIDTH} * ST7796_HEIGHT;
// Listed in the same order as kBoardNames: main picks a board and its label with one index, so an
// entry added to one needs its partner in the other.
constexpr lcdsim::Board kBoards[] = {lcdsim::Board::pi3, lcdsim::Board::pi4, lcdsim::Board::pi5};
constexpr const char *kBoardNames[] = {"Pi 3", "Pi 4", "Pi 5"};

// A screen of XRGB8888 pixels and what a frame of the scene changes.
struct Screen {
    int width, height;
    std::vector<uint32_t> pixels;
    // The starting colour is also the one the window scene paints to erase the window's old
    // position, so the two values have to stay equal.
    Screen(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h, 0x203040) {}
    // Nothing is clipped here: the rectangle must lie inside the screen, or the fill runs into the
    // next row or past the buffer.
    void fill(const Rect &r, uint32_t rgb)
    {
        for (int y = r.y; y < r.y + r.h; ++y)
            std::fill_n(&pixels[std::size_t(y) * width + r.x], r.w, rgb);
    }
    // The view borrows the pixels, so it must not outlive the Screen. Its stride is in bytes: 480
    // pixels make 1920.
    mirror::FrameView view() const
    {
        return {reinterpret_cast<const uint8_t *>(pixels.data()), width, height,
                std::size_t(width) * 4, mirror::PixelFormat::xrgb8888};
    }
};

// Draws frame n of the scene and returns its damage.
using Scene = std::function<std::vector<Rect>(Screen &, int n)>;

struct NamedScene {
    const char *name;
    Scene draw;
};

// A scene keeps no state beyond the Screen and n, so each run can replay it from a fresh screen.
// The video has to stay last, because main fetches it with back().
std::vector<NamedScene> scenes()
{
    return {
        {"idle desktop", [](Screen &, int) { return std::vector<Rect>{}; }},
        {"terminal, a glyph a frame",
         [](Screen &s, int n) {
             // There are 58 glyphs to a row: n = 57 ends at x = 472, and n = 58 starts the next
             // row at x = 8, y = 32.
             const Rect glyph{8 + (n % 58) * 8, 16 + (n / 58) * 16, 8, 16};
             s.fill(glyph, 0xE0E0E0 - uint32_t(n));
             return std::vector<Rect>{glyph};
         }},
        {"100 x 100 window dragged 4 px",
         [](Screen &s, int n) {
             // Each step leaves 96 columns of overlap, so the old place is erased before the new
             // one is drawn. From n = 2 only two strips of 4 x 100 pixels really change, while the
             // box around them is 104 x 100. The last frame, n = 60, ends at x = 380, still on the
             // screen.
             const Rect before{40 + 4 * (n - 1), 100, 100, 100}, after{40 + 4 * n, 100, 100, 100};
             s.fill(before, 0x203040);
             s.fill(after, 0xF0A020);
             return std::vector<Rect>{before, after};
         }},
        {"full-screen video",
         [](Screen &s, int n) {
             // Seeding with the frame number gives every route and board the same noise, so their
             // byte counts can be compared.
             std::mt19937 random{uint32_t(n)};
             for (uint32_t &p : s.pixels)
                 p = random() & 0xFFFFFF;
             return std::vector<Rect>{{0, 0, s.width, s.height}};
         }},
    };
}

void set_board(lcdsim::Board board)
{
    lcdsim::BusModel model = lcdsim::bus_model();
    model.board = board;
    lcdsim::set_bus_model(model);
}

void start_panel()
{
    const QuietStdout quiet;
    lcdsim::reset();
    DEV_ModuleInit();
    st7796_init();
}

// The panel rectangle (inclusive corners) around the cells that differ.
bool bounding_box(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b, int *x0, int *y0,
                  int *x1, int *y1)
{
    *x0 = ST7796_WIDTH, *y0 = ST7796_HEIGHT, *x1 = -1, *y1 = -1;
    for (int y = 0; y < ST7796_HEIGHT; ++y)
        for (int x = 0; x < ST7796_WIDTH; ++x)
            if (a[std::size_t(y) * ST7796_WIDTH + x] != b[std::size_t(y) * ST7796_WIDTH + x]) {
                *x0 = std::min(*x0, x), *x1 = std::max(*x1, x);
                *y0 = std::min(*y0, y), *y1 = std::max(*y1, y);
            }
    // x1 starts at -1 and only a differing cell raises it. Equal frames therefore return false and
    // leave the corners inverted, not fit for use.
    return *x1 >= 0;
}

// The two averages have different divisors: time is per frame that sent something, bytes per frame
// of the whole run. With 30 of 60 frames sending 600 bytes each, bytes_per_frame is 300.
struct Result {
    double us_per_frame = 0, bytes_per_frame = 0;
};

// Ours: the fitted frame through st7796_update; kernel: the box around
// the change through st7796_flush_rect, whole. Interlaced: fields of even
// then odd rows. Frames with no change cost nothing in either.
enum class Route { ours, kernel, interlaced };

Result run(const NamedScene &scene, lcdsim::Board board, Route route)
{
    start_panel();
    set_board(board);
    Screen screen(kW, kH);
    std::string error;
    const auto fit = mirror::make_fit(kW, kH, {}, 90, 0, &error);
    // frame is the newly fitted picture, shown is what the panel is taken to hold, and staged is
    // used only by the interlaced route.
    std::vector<uint16_t> frame(kCells), shown(kCells), staged(kCells);
    mirror::fill_background(*fit, frame.data());
    mirror::fit_damage(*fit, screen.view(), {fit->region}, frame.data());
    // The starting picture goes out before the counters start, so its cost enters no figure.
    st7796_update_full(frame.data(), shown.data());
    uint64_t us = 0, bytes = 0;
    int sends = 0;
    // Starts at 1 because the starting picture stands for frame 0 and the window scene looks back
    // to n - 1.
    for (int n = 1; n <= kFrames; ++n) {
        const std::vector<Rect> damage = scene.draw(screen, n);
        mirror::fit_damage(*fit, screen.view(), damage, frame.data());
        const uint64_t start = lcdsim::now_us();
        if (route == Route::kernel) {
            int x0, y0, x1, y1;
            if (bounding_box(frame, shown, &x0, &y0, &x1, &y1)) {
                // The pointer is the box's top left cell inside the full frame, so the stride is
                // the panel's width and not the box's.
                st7796_flush_rect(uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1),
                                  frame.data() + std::size_t(y0) * ST7796_WIDTH + x0, ST7796_WIDTH);
                // This route must record the sent picture itself. Otherwise the next box would
                // also take in earlier frames' changes and grow as the window moves.
                shown = frame;
                // Corners are inclusive, hence the + 1, and a cell is two bytes: a 104 x 100 box
                // counts 20800.
                bytes += 2u * uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
                ++sends;
            }
        } else if (route == Route::interlaced) {
            // One field is sent per n, so for this route the result's "frame" is a field.
            mirror::stage_field(frame.data(), shown.data(), n % 2, staged.data());
            const uint32_t sent = st7796_update(staged.data(), shown.data());
            bytes += 2u * sent;
            sends += sent > 0;
        } else {
            const uint32_t sent = st7796_update(frame.data(), shown.data());
            bytes += 2u * sent;
            sends += sent > 0;
        }
        us += lcdsim::now_us() - start;
    }
    // Takes the board off again, so that the next run's start_panel does not work under this
    // one's.
    set_board(lcdsim::Board::none);
    // The idle scene ends here: zeros avoid a division by zero, and per_second turns them into a
    // rate of 0.
    if (sends == 0)
        return {};
    return {double(us) / sends, double(bytes) / kFrames};
}

double per_second(const Result &r) { return r.us_per_frame > 0 ? 1e6 / r.us_per_frame : 0; }

// CPU time here of fitting and comparing one whole changed frame.
double fit_ms(int width, int height)
{
    Screen screen(width, height);
    std::string error;
    const auto fit = mirror::make_fit(width, height, {}, 90, 0, &error);
    std::vector<uint16_t> frame(kCells);
    // One generator runs through all rounds, so each brings new pixels, and they are drawn before
    // the clock is read.
    std::mt19937 random(1);
    constexpr int kRounds = 20;
    double total = 0;
    for (int i = 0; i < kRounds; ++i) {
        for (uint32_t &p : screen.pixels)
            p = random() & 0xFFFFFF;
        // Real time, unlike run, which reads the emulator's clock.
        const auto start = std::chrono::steady_clock::now();
        mirror::fit_damage(*fit, screen.view(), {fit->region}, frame.data());
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
    }
    return total / kRounds;
}

}  // namespace

int main()
{
    std::printf("lcdkit-mirror scenes, 480 x 320 screen at rotation 90, %d frames each, by the "
                "bus-time model\n",
                kFrames);
    std::printf("%-32s %-5s %12s %12s %12s %12s %8s\n", "scene", "board", "fps", "bytes/frame",
                "kernel fps", "kernel bytes", "bytes %");
    for (const NamedScene &scene : scenes()) {
        for (std::size_t b = 0; b < std::size(kBoards); ++b) {
            const Result ours = run(scene, kBoards[b], Route::ours);
            const Result kernel = run(scene, kBoards[b], Route::kernel);
            std::printf(
                "%-32s %-5s %12.1f %12.0f %12.1f %12.0f %7.0f%%\n", scene.name, kBoardNames[b],
                per_second(ours), ours.bytes_per_frame, per_second(kernel), kernel.bytes_per_frame,
                kernel.bytes_per_frame > 0 ? 100.0 * ours.bytes_per_frame / kernel.bytes_per_frame
                                           : 0.0);
        }
    }
    // Copied by value, since the vector scenes() returns is gone after this statement.
    const NamedScene video = scenes().back();
    std::printf("\nfull-screen video: fields a second interlaced against frames a second whole\n");
    for (std::size_t b = 0; b < std::size(kBoards); ++b) {
        const Result whole = run(video, kBoards[b], Route::ours);
        const Result fields = run(video, kBoards[b], Route::interlaced);
        std::printf("%-5s whole %6.1f fps, interlaced %6.1f fields/s (%.2f x)\n", kBoardNames[b],
                    per_second(whole), per_second(fields), per_second(fields) / per_second(whole));
    }
    // Both sizes are fitted into the same number of panel cells; only the source grows.
    std::printf("\nCPU here, fit and compare of a whole changed frame: 480 x 320 %.2f ms, "
                "1920 x 1080 %.2f ms\n",
                fit_ms(480, 320), fit_ms(1920, 1080));
    return 0;
}
