// The X server's screen: damaged rectangles read through MIT-SHM, the
// cursor composited from XFixes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "options.h"
#include "sources.h"

namespace mirror {
namespace {

constexpr std::size_t kBytes = 4;  // what we keep: XRGB8888

// screen_ holds pixels as read from the server, without the cursor; composed_ holds them with the
// cursor blended in. grab() reads into screen_ first, then adds the cursor's places to the damage
// and rebuilds only the listed parts of composed_, so a cursor that moves over a still screen
// needs no screen pixels from the server.
class X11Source : public Source {
public:
    ~X11Source() override
    {
        if (dead_) {
            // The connection is gone: no request can go; what is ours goes.
            if (shm_.shmaddr != nullptr)
                shmdt(shm_.shmaddr);
            if (image_ != nullptr) {
                image_->data = nullptr;
                XDestroyImage(image_);  // frees memory only
            }
            return;
        }
        if (shm_.shmaddr != nullptr) {
            XShmDetach(display_, &shm_);
            shmdt(shm_.shmaddr);
        }
        if (image_ != nullptr) {
            // The pixels lie in the segment detached above, not in memory of the image's own, so
            // the image lets go of them before it is destroyed.
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        if (damage_ != 0)
            XDamageDestroy(display_, damage_);
        if (region_ != 0)
            XFixesDestroyRegion(display_, region_);
        XCloseDisplay(display_);
    }

    static std::unique_ptr<Source> open(const Options &options, std::string *why)
    {
        const char *name = options.display.empty() ? nullptr : options.display.c_str();
        if (name == nullptr && std::getenv("DISPLAY") == nullptr) {
            *why = "DISPLAY is not set (give --display :0)";
            return nullptr;
        }
        Display *display = XOpenDisplay(name);
        if (display == nullptr) {
            *why = std::string("cannot open display ") + XDisplayName(name);
            return nullptr;
        }
        // A server that ends must not end us: Xlib's default exits.
        XSetIOErrorHandler([](Display *) { return 0; });
        auto source = std::unique_ptr<X11Source>(new X11Source(display, options.cursor));
        // Xlib calls the handler above first and, when that returns, this one in place of exiting.
        // It keeps a bare pointer to the object, whose address stays the same when source is moved
        // out to the caller.
        XSetIOErrorExitHandler(
            display, [](Display *, void *data) { static_cast<X11Source *>(data)->dead_ = true; },
            source.get());
        return source->start(why) ? std::move(source) : nullptr;
    }

    std::string name() const override
    {
        return std::string("x11 (") + DisplayString(display_) + ")";
    }
    int width() const override { return width_; }
    int height() const override { return height_; }

    Grab grab(Capture *capture) override
    {
        // dead_ is set here too, so that the destructor sends the server nothing more.
        if (dead_ || connection_closed()) {
            dead_ = true;
            return Grab::gone;
        }
        std::vector<Rect> damage;
        if (first_) {
            damage.push_back({0, 0, width_, height_});
            first_ = false;
        }
        bool damaged = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            damaged = damaged || event.type == damage_event_ + XDamageNotify;
        }
        if (damaged || !damage.empty()) {
            // The damage moves into region_ and starts afresh before any pixels are read, so what
            // is drawn during the reads raises a new event for the next grab; subtracting after
            // them would lose it. This also rearms XDamageReportNonEmpty, which reports only when
            // the damage goes from empty to not empty.
            XDamageSubtract(display_, damage_, None, region_);
            int count = 0;
            XRectangle *rects = XFixesFetchRegion(display_, region_, &count);
            // The first grab reads the whole screen, whatever the damage says.
            for (int i = 0; i < count && damage.empty(); ++i)
                damage.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
            if (rects != nullptr)
                XFree(rects);
            for (const Rect &rect : damage)
                read(rect);
        }
        if (cursor_)
            cursor_damage(&damage);
        if (damage.empty())
            return Grab::unchanged;
        // Has to follow cursor_damage(), which updates the place and pixels that compose() blends.
        if (cursor_) {
            for (const Rect &rect : damage)
                compose(rect);
        }
        // Points into our own vectors, which the next grab writes over. Rows are packed: 800
        // pixels make a stride of 3200.
        capture->frame = {cursor_ ? composed_.data() : screen_.data(), width_, height_,
                          static_cast<std::size_t>(width_) * kBytes, PixelFormat::xrgb8888};
        capture->damage = std::move(damage);
        return Grab::frame;
    }

private:
    X11Source(Display *display, bool cursor) : display_(display), cursor_(cursor) {}

    bool start(std::string *why)
    {
        const int screen = DefaultScreen(display_);
        root_ = RootWindow(display_, screen);
        width_ = DisplayWidth(display_, screen);
        height_ = DisplayHeight(display_, screen);
        int error_base = 0, major = 0, minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(display_, &major, &minor, &pixmaps)) {
            *why = "the X server has no MIT-SHM (or it is not local)";
            return false;
        }
        // damage_event_ receives the extension's first event number, to which grab() adds
        // XDamageNotify to know its events.
        if (!XDamageQueryExtension(display_, &damage_event_, &error_base)) {
            *why = "the X server has no DAMAGE extension";
            return false;
        }
        if (!XFixesQueryExtension(display_, &fixes_event_, &error_base)) {
            *why = "the X server has no XFIXES extension";
            return false;
        }
        Visual *visual = DefaultVisual(display_, screen);
        const int depth = DefaultDepth(display_, screen);
        if (depth != 24 && depth != 32) {
            *why = "screen depth " + std::to_string(depth) + " (24 or 32 is read)";
            return false;
        }
        // Only the layout is made here, with no pixels yet; its bytes_per_line then gives the size
        // of the segment.
        image_ =
            XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_,
                            static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        // read() copies the bytes as they are, so four bytes a pixel are required, with red in
        // bits 16 to 23 and blue in bits 0 to 7.
        if (image_ == nullptr || image_->bits_per_pixel != 32 || image_->red_mask != 0xFF0000 ||
            image_->blue_mask != 0xFF) {
            *why = "the screen's pixels are not XRGB8888";
            return false;
        }
        const std::size_t size = static_cast<std::size_t>(image_->bytes_per_line) * height_;
        shm_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            *why = std::string("shmget: ") + std::strerror(errno);
            return false;
        }
        // Attached before the removal below: Linux lets the server attach to a segment already
        // marked removed as long as someone still holds it.
        void *address = shmat(shm_.shmid, nullptr, 0);
        // Removed now: it goes when both sides have detached, even after a crash.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void *>(-1)) {
            *why = std::string("shmat: ") + std::strerror(errno);
            return false;
        }
        // Set only once shmat() has succeeded, because the destructor takes a non-null shmaddr for
        // an attached segment.
        shm_.shmaddr = static_cast<char *>(address);
        image_->data = shm_.shmaddr;
        shm_.readOnly = False;
        if (!XShmAttach(display_, &shm_)) {
            *why = "XShmAttach failed";
            return false;
        }
        damage_ = XDamageCreate(display_, root_, XDamageReportNonEmpty);
        region_ = XFixesCreateRegion(display_, nullptr, 0);
        screen_.assign(static_cast<std::size_t>(width_) * height_ * kBytes, 0);
        if (cursor_)
            composed_ = screen_;
        // Waits until the server has handled the requests above, so that an error from them comes
        // up here and not during a grab.
        XSync(display_, False);
        return true;
    }

    // The X server closed the connection: readable, with nothing to read.
    bool connection_closed() const
    {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0)
            return false;
        if (fd.revents & (POLLHUP | POLLERR))
            return true;
        char byte;
        // MSG_PEEK leaves the byte for Xlib, and MSG_DONTWAIT keeps this from blocking. A result
        // of 0 is the end of the stream; -1, when there is nothing to read yet, does not count as
        // closed.
        return recv(fd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    // The rectangle from the server into screen_, through the segment.
    void read(const Rect &rect)
    {
        // Asking X for an image that reaches past the screen is a BadMatch error, and the row
        // offsets below would leave screen_, so the rectangle is clipped first.
        const Rect r = intersect(rect, {0, 0, width_, height_});
        if (r.empty())
            return;
        // A sub-image packed at the start of the segment.
        XImage sub = *image_;
        // The copy is shallow: it shares the data and the segment of image_, and only its size and
        // row length are changed. A rectangle 3 pixels wide has its rows 12 bytes apart.
        sub.width = r.w;
        sub.height = r.h;
        sub.bytes_per_line = r.w * static_cast<int>(kBytes);
        if (!XShmGetImage(display_, root_, &sub, r.x, r.y, AllPlanes))
            return;
        // On a screen 800 wide, a rectangle at x 10, y 2 begins at byte (2 * 800 + 10) * 4 = 6440
        // of screen_ and at byte 0 of the segment.
        for (int y = 0; y < r.h; ++y)
            std::memcpy(&screen_[(static_cast<std::size_t>(r.y + y) * width_ + r.x) * kBytes],
                        shm_.shmaddr + static_cast<std::size_t>(y) * sub.bytes_per_line,
                        static_cast<std::size_t>(r.w) * kBytes);
    }

    // The cursor's old and new places, when it moved or changed.
    void cursor_damage(std::vector<Rect> *damage)
    {
        XFixesCursorImage *cursor = XFixesGetCursorImage(display_);
        if (cursor == nullptr)
            return;
        // The position is that of the hotspot, so the image begins above and left of it: x 2 with
        // xhot 5 gives -3, off the screen. compose() clips that.
        const Rect place{cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width,
                         cursor->height};
        const bool changed = place != cursor_place_ || cursor->cursor_serial != cursor_serial_;
        if (changed) {
            // The old place goes in before cursor_place_ is overwritten, or the cursor would stay
            // behind in composed_.
            damage->push_back(cursor_place_);
            damage->push_back(place);
            cursor_place_ = place;
            cursor_serial_ = cursor->cursor_serial;
            cursor_pixels_.assign(cursor->pixels,
                                  cursor->pixels + std::size_t{cursor->width} * cursor->height);
        }
        XFree(cursor);
        std::erase_if(*damage, [](const Rect &r) { return r.empty(); });
    }

    // screen_ with the cursor over it (premultiplied ARGB), inside rect.
    void compose(const Rect &rect)
    {
        const Rect r = intersect(rect, {0, 0, width_, height_});
        // The rows come from screen_ first, which wipes out the old cursor. Where two rectangles
        // overlap, the second pass starts again from pixels without a cursor and does not blend it
        // twice.
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::size_t row = (static_cast<std::size_t>(y) * width_ + r.x) * kBytes;
            std::memcpy(&composed_[row], &screen_[row], static_cast<std::size_t>(r.w) * kBytes);
        }
        const Rect over = intersect(r, cursor_place_);
        // over lies inside cursor_place_, so the indexes into cursor_pixels_ stay in range: with
        // cursor_place_.x at -3, x 0 takes column 3.
        for (int y = over.y; y < over.y + over.h; ++y) {
            for (int x = over.x; x < over.x + over.w; ++x) {
                const auto argb = static_cast<uint32_t>(
                    cursor_pixels_[static_cast<std::size_t>(y - cursor_place_.y) *
                                       static_cast<std::size_t>(cursor_place_.w) +
                                   static_cast<std::size_t>(x - cursor_place_.x)]);
                const unsigned alpha = argb >> 24;
                uint8_t *p = &composed_[(static_cast<std::size_t>(y) * width_ + x) * kBytes];
                for (int c = 0; c < 3; ++c) {
                    const unsigned src = argb >> (8 * c) & 0xFF;
                    // src is already scaled by its alpha, so only the screen's share is scaled
                    // here, and 127 rounds it to the nearest: src 64 with alpha 128 over 200 gives
                    // 64 + (200 * 127 + 127) / 255 = 164. As long as src is no greater than alpha,
                    // the sum stays within 255.
                    p[c] = static_cast<uint8_t>(src + (p[c] * (255 - alpha) + 127) / 255);
                }
            }
        }
    }

    Display *display_;
    bool cursor_;
    bool dead_ = false;  // the server closed the connection
    Window root_ = 0;
    int width_ = 0, height_ = 0;
    int damage_event_ = 0, fixes_event_ = 0;
    XShmSegmentInfo shm_{};
    XImage *image_ = nullptr;
    Damage damage_ = 0;
    XserverRegion region_ = 0;
    bool first_ = true;
    std::vector<uint8_t> screen_, composed_;
    Rect cursor_place_;
    unsigned long cursor_serial_ = 0;
    std::vector<unsigned long> cursor_pixels_;
};

}  // namespace

std::unique_ptr<Source> open_x11_source(const Options &options, std::string *why)
{
    return X11Source::open(options, why);
}

}  // namespace mirror
