// The live window on SDL2. One thread of its own owns the window and makes
// every SDL call; it only reads the glass and feeds the mouse into the touch
// model, so the emulated bus never waits for it.
#include "window.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

namespace lcdsim::detail {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kFramePeriod = std::chrono::microseconds(1000000 / 60);
constexpr auto kRatePeriod = std::chrono::seconds(1);
// How soon a change of the panel or a close from the emulator is seen.
constexpr int kEventWaitMs = 16;

// How the run ends is the run's end's (run_end.cpp); here only what the
// window's thread and the others hand each other.
struct Window {
    std::thread::id owner;          // none while no window was opened
    std::string png_path;           // LCDSIM_PNG, beside which S saves
    std::atomic<bool> stop{false};  // the run ends: close without ending it
    std::shared_future<void> gone;  // the viewer has stopped
};

Window &window()
{
    static auto *w = new Window;  // never destroyed: its thread runs until the process ends
    return *w;
}

template <auto destroy>
struct SdlDeleter {
    template <typename T>
    void operator()(T *object) const
    {
        destroy(object);
    }
};
using SdlWindow = std::unique_ptr<SDL_Window, SdlDeleter<SDL_DestroyWindow>>;
using SdlRenderer = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_DestroyRenderer>>;
using SdlTexture = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_DestroyTexture>>;

struct Video {
    SdlWindow window;
    SdlRenderer renderer;
    SdlTexture texture;
    uint32_t format = SDL_PIXELFORMAT_UNKNOWN;  // the window's
    int scale = 1;
};

void save_png()
{
    namespace fs = std::filesystem;
    const std::string path = screenshot_path(window().png_path);
    std::error_code ignored;
    if (const fs::path folder = fs::path(path).parent_path(); !folder.empty())
        fs::create_directories(folder, ignored);
    std::string error;
    if (write_png(path, &error)) {
        std::fprintf(stderr, "lcdsim: saved %s\n",
                     printable_path(fs::absolute(path, ignored).string()).c_str());
    } else {
        std::fprintf(stderr, "lcdsim: S: %s\n", error.c_str());
    }
}

class Viewer {
public:
    explicit Viewer(Video video) : video_(std::move(video)) {}

    // Until the window is closed or asked to close; true when the person
    // closed it.
    bool run()
    {
        for (;;) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, wait_ms())) {
                do {
                    handle(event);
                } while (!quit_ && SDL_PollEvent(&event));
            }
#if LCDKIT_SIM_X11
            quit_ = quit_ || x11_window_destroyed();
#endif
            if (quit_)
                return true;
            if (window().stop.load())
                return false;
            refresh();
        }
    }

private:
    // Until the next frame is due when one is waiting, else a while.
    int wait_ms() const
    {
        if (panel_generation() == drawn_)
            return kEventWaitMs;
        const auto due =
            std::chrono::ceil<std::chrono::milliseconds>(next_frame_ - SteadyClock::now());
        return static_cast<int>(std::clamp<int64_t>(due.count(), 0, kEventWaitMs));
    }

    void handle(const SDL_Event &event)
    {
        switch (event.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_q)
                quit_ = true;
            else if (event.key.keysym.sym == SDLK_s && !event.key.repeat)
                save_png();
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            if (event.button.button == SDL_BUTTON_LEFT)
                left_ = down;
            else if (event.button.button == SDL_BUTTON_RIGHT)
                right_ = down;
            pointer_at(event.button.x, event.button.y);
            break;
        }
        case SDL_MOUSEMOTION:
            pointer_at(event.motion.x, event.motion.y);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_LEAVE && !left_)
                pointer_.reset();
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
                exposed_ = true;
            break;
        default:
            break;
        }
    }

    void pointer_at(int x, int y)
    {
        pointer_ = mouse_to_panel(x, y, video_.scale);
        // Only a change of the fingers becomes a touch event.
        const bool left = left_, right = left_ && right_;
        if (left != fed_left_ || right != fed_right_ || (left && *pointer_ != fed_at_)) {
            feed_mouse(left, right, *pointer_);
            fed_left_ = left;
            fed_right_ = right;
            fed_at_ = *pointer_;
        }
    }

    void refresh()
    {
        const auto now = SteadyClock::now();
        if (now - rate_since_ >= kRatePeriod) {
            const uint64_t writes = panel_memory_writes();
            writes_per_second_ = static_cast<unsigned>(writes - writes_before_);
            writes_before_ = writes;
            rate_since_ = now;
        }
        const uint64_t generation = panel_generation();
        if ((generation != drawn_ && now >= next_frame_) || exposed_) {
            if (generation != drawn_)
                draw(generation);
            SDL_RenderClear(video_.renderer.get());
            SDL_RenderCopy(video_.renderer.get(), video_.texture.get(), nullptr, nullptr);
            SDL_RenderPresent(video_.renderer.get());
            // On a steady cadence; a late frame does not start a burst.
            next_frame_ = std::max(next_frame_ + kFramePeriod, now + kFramePeriod / 2);
            exposed_ = false;
        }
        const std::string title =
            window_title(panel(), pointer_, writes_per_second_, returned_status());
        if (title != title_) {
            SDL_SetWindowTitle(video_.window.get(), title.c_str());
            title_ = title;
        }
    }

    void draw(uint64_t generation)
    {
        // Read the generation first: a change during the copy draws again.
        drawn_ = generation;
        const std::vector<uint16_t> glass = glass_frame();
        // Converted once here, so that scaling is a copy in the window's own
        // format.
        void *pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(video_.texture.get(), nullptr, &pixels, &pitch) != 0)
            return;
        SDL_ConvertPixels(kPanelWidth, kPanelHeight, SDL_PIXELFORMAT_RGB565, glass.data(),
                          kPanelWidth * static_cast<int>(sizeof glass[0]), video_.format, pixels,
                          pitch);
        SDL_UnlockTexture(video_.texture.get());
    }

    Video video_;
    bool quit_ = false, exposed_ = true;
    bool left_ = false, right_ = false;
    std::optional<PanelPoint> pointer_;
    bool fed_left_ = false, fed_right_ = false;
    PanelPoint fed_at_{};
    uint64_t drawn_ = ~uint64_t{0};
    SteadyClock::time_point next_frame_{};
    SteadyClock::time_point rate_since_ = SteadyClock::now();
    uint64_t writes_before_ = panel_memory_writes();
    unsigned writes_per_second_ = 0;
    std::string title_;
};

bool configured(const char *variable)
{
    const char *value = SDL_getenv(variable);
    return value && *value;
}

std::optional<Video> open_video(int scale)
{
    // Ctrl-C stays the terminal's: SDL would turn SIGINT into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A 320 x 480 picture needs no GPU: the software renderer onto the
    // window's own framebuffer keeps GL drivers and their threads out of the
    // process.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only drivers that show the window to a person: SDL would otherwise
    // fall back to drawing off screen. Wayland only where it runs, as its
    // library complains on stderr otherwise.
    if (!configured("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER,
                    configured("WAYLAND_DISPLAY") ? "x11,wayland,KMSDRM" : "x11,KMSDRM");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return std::nullopt;
    Video video;
    if (scale == 0) {
        SDL_Rect usable;
        scale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? fit_scale(usable.w, usable.h) : 1;
    }
    video.scale = scale;
    video.window.reset(SDL_CreateWindow("lcdsim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kPanelWidth * scale, kPanelHeight * scale, 0));
    if (!video.window)
        return std::nullopt;
    video.renderer.reset(SDL_CreateRenderer(video.window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!video.renderer)
        return std::nullopt;
    video.format = SDL_GetWindowPixelFormat(video.window.get());
    if (video.format == SDL_PIXELFORMAT_UNKNOWN)
        return std::nullopt;
    video.texture.reset(SDL_CreateTexture(video.renderer.get(), video.format,
                                          SDL_TEXTUREACCESS_STREAMING, kPanelWidth, kPanelHeight));
    if (!video.texture)
        return std::nullopt;
#if LCDKIT_SIM_X11
    if (SDL_GetCurrentVideoDriver() && std::string_view(SDL_GetCurrentVideoDriver()) == "x11")
        watch_x11_errors();
#endif
    return video;
}

void run_window(int scale, std::promise<std::string> opened, std::promise<void> gone)
{
    pthread_setname_np(pthread_self(), "lcdsim-window");  // for top -H and debuggers
    std::optional<Video> video = open_video(scale);
    if (!video) {
        std::string error = SDL_GetError();
        if (!configured("DISPLAY") && !configured("WAYLAND_DISPLAY"))
            error += " (DISPLAY is not set)";
        SDL_Quit();  // before the program hears of it and exits
        opened.set_value(error.empty() ? "unknown error" : error);
        return;
    }
    opened.set_value("");
    // The process ends right after the window closes, and the window is
    // left to that end: SDL may still have a wake-up event on its way to it
    // on a second X connection, which a destroyed window turns into an X
    // error whose default handler exits with status 1 (seen under Xvfb).
    // Held by a static, so that a leak checker sees it still in use.
    static Viewer *kept_viewer = nullptr;
    kept_viewer = new Viewer(std::move(*video));
    const bool closed_by_person = kept_viewer->run();
    gone.set_value();
    if (closed_by_person)
        window_closed_by_person();
}

}  // namespace

bool window_available() { return true; }

bool open_window(int scale, const std::string &png_path, std::string *error)
{
    Window &w = window();
    w.png_path = png_path;
    std::promise<std::string> opened;
    std::future<std::string> open_error = opened.get_future();
    std::promise<void> gone;
    w.gone = gone.get_future().share();
    std::thread thread(run_window, scale, std::move(opened), std::move(gone));
    w.owner = thread.get_id();
    thread.detach();
    *error = open_error.get();
    if (!error->empty()) {
        w.owner = {};
        return false;
    }
    return true;
}

void close_window()
{
    Window &w = window();
    if (w.owner == std::thread::id() || std::this_thread::get_id() == w.owner)
        return;
    w.stop = true;
    w.gone.wait();
}

}  // namespace lcdsim::detail
