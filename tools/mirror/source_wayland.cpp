// A wlroots compositor's output through the screencopy protocol: each
// frame asked with copy_with_damage, so an idle output sends nothing.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "options.h"
#include "screencopy-unstable-v1-client-protocol.h"
#include "sources.h"

namespace mirror {
namespace {

constexpr uint32_t kOutputVersion = 4;  // 4 names the output
// Version 3 is the one that ends an offer with buffer_done; a higher one could bring events that
// kFrame has no handler for.
constexpr uint32_t kScreencopyVersion = 3;
constexpr int kOpenTimeoutMs = 5000;

// name stays empty until on_output_name fills it, and for good where the compositor's wl_output is
// older than version 4.
struct Output {
    wl_output *proxy = nullptr;
    std::string name;
};

// Takes one frame object at a time through the protocol: request() asks for it, the events of its
// offer lead to copy(), ready or failed sets a flag, and grab() turns the flag into a result. The
// listeners run only inside start() and grab(), by way of the roundtrips and pump(), so ready_,
// failed_, damage_ and the pixels change at no other time.
class WaylandSource : public Source {
public:
    // start() may have given up at any step, so what is still null is passed over. The proxies go
    // before wl_display_disconnect(), which ends the connection they belong to.
    ~WaylandSource() override
    {
        if (frame_ != nullptr)
            zwlr_screencopy_frame_v1_destroy(frame_);
        release_buffer();
        if (manager_ != nullptr)
            zwlr_screencopy_manager_v1_destroy(manager_);
        for (Output &o : outputs_)
            wl_output_destroy(o.proxy);
        if (shm_ != nullptr)
            wl_shm_destroy(shm_);
        if (registry_ != nullptr)
            wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
    }

    static std::unique_ptr<Source> open(const Options &options, std::string *why)
    {
        // An absolute WAYLAND_DISPLAY is a socket path of its own and needs no XDG_RUNTIME_DIR; a
        // plain name such as wayland-1 is looked up in that directory.
        const char *socket = std::getenv("WAYLAND_DISPLAY");
        // Said here: libwayland would print a line of its own.
        if (std::getenv("XDG_RUNTIME_DIR") == nullptr && (socket == nullptr || socket[0] != '/')) {
            *why = "XDG_RUNTIME_DIR is not set (run it in the desktop's session, or set "
                   "XDG_RUNTIME_DIR and WAYLAND_DISPLAY)";
            return nullptr;
        }
        wl_display *display = wl_display_connect(nullptr);
        if (display == nullptr) {
            *why = std::string("cannot connect to ") + (socket ? socket : "wayland-0") +
                   " (is a Wayland compositor running, with XDG_RUNTIME_DIR and "
                   "WAYLAND_DISPLAY set?)";
            return nullptr;
        }
        auto source = std::unique_ptr<WaylandSource>(new WaylandSource(display, options));
        // When start() fails, source still owns the object, and its destructor closes the
        // connection.
        return source->start(why) ? std::move(source) : nullptr;
    }

    std::string name() const override
    {
        const char *socket = std::getenv("WAYLAND_DISPLAY");
        // An output without a name can only have been chosen as the first one, since a wanted name
        // would not have matched it.
        return std::string("wayland (") + (socket ? socket : "wayland-0") + ", " +
               (output_->name.empty() ? "first output" : output_->name) + ")";
    }
    int width() const override { return width_; }
    int height() const override { return height_; }

    // Does not wait: pump(0) handles what has come, and without a finished copy the answer is
    // unchanged. The frame handed out points into the shared buffer and stays as it is until the
    // next grab, because the next copy is asked for only when a later pump dispatches its offer.
    Grab grab(Capture *capture) override
    {
        if (frame_ == nullptr)
            request();
        if (!pump(0))
            return Grab::gone;
        if (failed_)
            return Grab::gone;
        if (!ready_)
            return Grab::unchanged;
        ready_ = false;
        // A frame object serves for one copy, so the used one goes before request() makes the
        // next.
        zwlr_screencopy_frame_v1_destroy(frame_);
        frame_ = nullptr;
        capture->frame = {static_cast<const uint8_t *>(pixels_), width_, height_, stride_, format_};
        if (first_) {
            damage_.assign(1, {0, 0, width_, height_});
            first_ = false;
        }
        capture->damage = std::move(damage_);
        // A moved-from vector has no promised content, and on_damage must append to an empty one.
        damage_.clear();
        request();  // the next copy waits in the compositor for damage
        wl_display_flush(display_);
        return Grab::frame;
    }

private:
    WaylandSource(wl_display *display, const Options &options)
        : display_(display), wanted_output_(options.output), cursor_(options.cursor)
    {
    }

    bool start(std::string *why)
    {
        registry_ = wl_display_get_registry(display_);
        // libwayland keeps the pointer to the listener and not a copy, so the table has to outlive
        // this call.
        static const wl_registry_listener kRegistry = {on_global, on_global_remove};
        wl_registry_add_listener(registry_, &kRegistry, this);
        // The first roundtrip brings the globals, which on_global binds; the events those new
        // objects send come only with a second one.
        wl_display_roundtrip(display_);
        wl_display_roundtrip(display_);  // the outputs' names
        if (manager_ == nullptr) {
            *why = "the compositor offers no zwlr_screencopy_manager_v1 (labwc, Wayfire and sway "
                   "do; GNOME and KDE do not)";
            return false;
        }
        if (shm_ == nullptr || outputs_.empty()) {
            *why = "the compositor offers no wl_shm or no output";
            return false;
        }
        for (Output &o : outputs_) {
            if (wanted_output_.empty() || o.name == wanted_output_) {
                output_ = &o;
                break;
            }
        }
        if (output_ == nullptr) {
            std::string names;
            for (const Output &o : outputs_)
                names += (names.empty() ? "" : ", ") + o.name;
            *why = "no output " + wanted_output_ + " (there are: " + names + ")";
            return false;
        }
        // The first copy tells the size.
        request();
        // width_ leaves zero when on_buffer accepts an offer. Each turn waits up to 10 ms, so 5000
        // ms makes at most 500 turns, and events that come sooner shorten a turn. A copy queued by
        // then is sent by the first grab's pump.
        for (int waited = 0; width_ == 0 && !failed_ && waited < kOpenTimeoutMs; waited += 10) {
            if (!pump(10))
                break;
        }
        if (width_ == 0) {
            *why = failed_ ? "the compositor refused to copy the output"
                           : "the compositor offered no buffer to copy into";
            return false;
        }
        if (!format_ok_) {
            *why = "the compositor offered no XRGB8888 or ARGB8888 buffer";
            return false;
        }
        return true;
    }

    // Sends what is queued and handles what arrived, waiting up to
    // timeout_ms for it; false once the connection is gone.
    bool pump(int timeout_ms)
    {
        // A read can be prepared only while the event queue is empty, so queued events are
        // dispatched first. Each prepared read must then end in a read or a cancel, or a later
        // reader would wait for it; that is why the ways out below cancel.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0)
                return false;
        }
        // EAGAIN means the socket is full: the rest stays queued for a later flush, and reading
        // goes on meanwhile.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return false;
        }
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        if (poll(&fd, 1, timeout_ms) > 0) {
            if (wl_display_read_events(display_) < 0)
                return false;
        } else {
            // A timeout and an interrupted poll both end here and count as nothing arrived, not as
            // a lost connection.
            wl_display_cancel_read(display_);
        }
        // The listeners run here. What they queue, such as a copy, is sent by a later flush.
        return wl_display_dispatch_pending(display_) >= 0 && wl_display_get_error(display_) == 0;
    }

    void request()
    {
        // With 1 the compositor draws the cursor into the copy, so nothing is composited on this
        // side.
        frame_ =
            zwlr_screencopy_manager_v1_capture_output(manager_, cursor_ ? 1 : 0, output_->proxy);
        static const zwlr_screencopy_frame_v1_listener kFrame = {
            on_buffer, on_flags, on_ready, on_failed, on_damage, on_linux_dmabuf, on_buffer_done};
        zwlr_screencopy_frame_v1_add_listener(frame_, &kFrame, this);
    }

    // The shared-memory buffer of the offer, made again when it changes.
    bool make_buffer()
    {
        // The compositor's stride counts, not the width, since rows may be padded: a stride of
        // 3200 and 480 rows need 1536000 bytes.
        const std::size_t size = std::size_t{stride_} * static_cast<std::size_t>(height_);
        if (buffer_ != nullptr && size == size_)
            return true;
        // The old mapping is unmapped by size_, so this has to come before size_ takes the new
        // value.
        release_buffer();
        const int fd = memfd_create("lcdkit-mirror", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        pixels_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels_ == MAP_FAILED) {
            // MAP_FAILED is not null, and release_buffer() takes a non-null pointer for a live
            // mapping.
            pixels_ = nullptr;
            close(fd);
            return false;
        }
        wl_shm_pool *pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(size));
        buffer_ = wl_shm_pool_create_buffer(pool, 0, width_, height_, static_cast<int32_t>(stride_),
                                            shm_format_);
        // The buffer keeps the memory alive in the compositor and the mapping keeps it here, so
        // neither the pool object nor the descriptor is needed any longer.
        wl_shm_pool_destroy(pool);
        close(fd);
        size_ = size;
        return true;
    }

    void release_buffer()
    {
        if (buffer_ != nullptr)
            wl_buffer_destroy(buffer_);
        if (pixels_ != nullptr)
            munmap(pixels_, size_);
        buffer_ = nullptr;
        pixels_ = nullptr;
    }

    // Runs when a frame's offer is complete: from on_buffer before version 3, from on_buffer_done
    // since. A failure sets failed_, which nothing clears, so the next grab() reports the source
    // gone.
    void copy()
    {
        if (!format_ok_ || !make_buffer()) {
            failed_ = true;
            return;
        }
        // The first copy is whole and at once: what copy_with_damage leaves
        // outside the damage is the last copy's. Version 1 has no damage:
        // every copy is so.
        if (!first_ && zwlr_screencopy_frame_v1_get_version(frame_) >= 2) {
            zwlr_screencopy_frame_v1_copy_with_damage(frame_, buffer_);
        } else {
            zwlr_screencopy_frame_v1_copy(frame_, buffer_);
            // No damage events follow a plain copy, so the whole output is noted here: {0, 0, 800,
            // 480} for one of 800 by 480.
            damage_.assign(1, {0, 0, width_, height_});
        }
    }

    static WaylandSource *self(void *data) { return static_cast<WaylandSource *>(data); }

    static void on_global(void *data, wl_registry *registry, uint32_t id, const char *interface,
                          uint32_t version)
    {
        WaylandSource *s = self(data);
        if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            s->shm_ = static_cast<wl_shm *>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            // The lower of the two versions is bound: asking for more than was announced is a
            // protocol error. An announced 3 binds 3, an announced 5 binds 4.
            s->outputs_.push_back(
                {static_cast<wl_output *>(wl_registry_bind(registry, id, &wl_output_interface,
                                                           std::min(version, kOutputVersion))),
                 {}});
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
            s->manager_ = static_cast<zwlr_screencopy_manager_v1 *>(
                wl_registry_bind(registry, id, &zwlr_screencopy_manager_v1_interface,
                                 std::min(version, kScreencopyVersion)));
        }
        // True for the output just added, whose name cannot have come yet. The listener's data is
        // the source, shared by the outputs, so on_output_name finds the entry by its proxy.
        if (!s->outputs_.empty() && s->outputs_.back().name.empty() &&
            std::strcmp(interface, wl_output_interface.name) == 0) {
            static const wl_output_listener kOutput = {
                [](void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                   const char *, int32_t) {},
                [](void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {},
                [](void *, wl_output *) {},
                [](void *, wl_output *, int32_t) {},
                on_output_name,
                [](void *, wl_output *, const char *) {},
            };
            wl_output_add_listener(s->outputs_.back().proxy, &kOutput, s);
        }
    }
    static void on_global_remove(void *, wl_registry *, uint32_t) {}

    static void on_output_name(void *data, wl_output *output, const char *name)
    {
        for (Output &o : self(data)->outputs_) {
            if (o.proxy == output)
                o.name = name;
        }
    }

    static void on_buffer(void *data, zwlr_screencopy_frame_v1 *frame, uint32_t format,
                          uint32_t width, uint32_t height, uint32_t stride)
    {
        WaylandSource *s = self(data);
        if (format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888) {
            s->format_ok_ = true;
            s->shm_format_ = format;
            // The format is kept twice: shm_format_ in wl_shm's numbering for the buffer, format_
            // in ours for whoever reads the frame.
            s->format_ =
                format == WL_SHM_FORMAT_XRGB8888 ? PixelFormat::xrgb8888 : PixelFormat::argb8888;
            s->width_ = static_cast<int>(width);
            s->height_ = static_cast<int>(height);
            s->stride_ = stride;
        }
        // Before version 3 no buffer_done follows: the offer is complete.
        if (zwlr_screencopy_frame_v1_get_version(frame) < 3)
            s->copy();
    }
    static void on_flags(void *data, zwlr_screencopy_frame_v1 *, uint32_t flags)
    {
        self(data)->y_invert_ = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    }
    static void on_ready(void *data, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t)
    {
        WaylandSource *s = self(data);
        if (s->y_invert_) {
            // Rows bottom up: turned over here, damage with them.
            for (int y = 0; y < s->height_ / 2; ++y) {
                // Rows are swapped in pairs from the outside in; with an odd height the middle row
                // stays where it is.
                auto *top = static_cast<uint8_t *>(s->pixels_) + std::size_t(y) * s->stride_;
                auto *bottom = static_cast<uint8_t *>(s->pixels_) +
                               std::size_t(s->height_ - 1 - y) * s->stride_;
                std::swap_ranges(top, top + s->stride_, bottom);
            }
            // A rectangle's bottom edge becomes its top: in 480 rows, y 10 with h 20 becomes y
            // 450.
            for (Rect &r : s->damage_)
                r.y = s->height_ - r.y - r.h;
        }
        s->ready_ = true;
    }
    static void on_failed(void *data, zwlr_screencopy_frame_v1 *) { self(data)->failed_ = true; }
    static void on_damage(void *data, zwlr_screencopy_frame_v1 *, uint32_t x, uint32_t y,
                          uint32_t width, uint32_t height)
    {
        self(data)->damage_.push_back({static_cast<int>(x), static_cast<int>(y),
                                       static_cast<int>(width), static_cast<int>(height)});
    }
    static void on_linux_dmabuf(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t) {}
    static void on_buffer_done(void *data, zwlr_screencopy_frame_v1 *) { self(data)->copy(); }

    wl_display *display_;
    std::string wanted_output_;
    bool cursor_;
    wl_registry *registry_ = nullptr;
    wl_shm *shm_ = nullptr;
    zwlr_screencopy_manager_v1 *manager_ = nullptr;
    std::vector<Output> outputs_;
    Output *output_ = nullptr;
    zwlr_screencopy_frame_v1 *frame_ = nullptr;
    wl_buffer *buffer_ = nullptr;
    void *pixels_ = nullptr;
    std::size_t size_ = 0;
    int width_ = 0, height_ = 0;
    std::size_t stride_ = 0;
    uint32_t shm_format_ = 0;
    PixelFormat format_ = PixelFormat::xrgb8888;
    bool format_ok_ = false, ready_ = false, failed_ = false;
    bool y_invert_ = false, first_ = true;
    std::vector<Rect> damage_;
};

}  // namespace

std::unique_ptr<Source> open_wayland_source(const Options &options, std::string *why)
{
    return WaylandSource::open(options, why);
}

}  // namespace mirror
