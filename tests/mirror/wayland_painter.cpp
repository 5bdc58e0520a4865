// Test client: a fullscreen window of the output's size on a Wayland
// compositor showing the test pattern. "ready" on standard output once shown; then each line
// "fill X Y W H RRGGBB" on standard input fills a rectangle, damages just
// it and answers "ready" again.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pattern.h"
#include "xdg-shell-client-protocol.h"

namespace {

// These globals are shared by the callbacks and helpers below. on_global fills the three interface
// pointers during main's round trip, and one the compositor does not announce stays null, which
// main checks before use.
wl_compositor *compositor;
wl_shm *shm;
xdg_wm_base *wm_base;
int width, height;
bool configured, frame_done;
uint32_t *pixels;
wl_buffer *buffer;

// Runs once for each global the registry announces and binds the three needed here. The compositor
// is bound at version 4 because wl_surface_damage_buffer exists only from that version on.
void on_global(void *, wl_registry *registry, uint32_t id, const char *interface, uint32_t)
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = static_cast<wl_compositor *>(
            wl_registry_bind(registry, id, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        shm = static_cast<wl_shm *>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base =
            static_cast<xdg_wm_base *>(wl_registry_bind(registry, id, &xdg_wm_base_interface, 1));
}

// Needs shm bound and width and height set. The pixels live in a memory file mapped here and
// shared with the compositor, so later fills write straight into the buffer it reads.
void make_buffer()
{
    // XRGB8888 takes 4 bytes a pixel: 480 x 320 gives a stride of 1920 and a size of 614400 bytes.
    const int stride = width * 4;
    const std::size_t size = std::size_t(stride) * height;
    const int fd = memfd_create("painter", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0)
        std::exit(1);
    pixels =
        static_cast<uint32_t *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, int32_t(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive and the mapping outlasts the descriptor, so both
    // handles can go at once.
    wl_shm_pool_destroy(pool);
    close(fd);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = mirrortest::pattern(x, y);
}

// A frame callback fires once, so its object is destroyed here; the flag ends the wait in show.
void on_frame(void *, wl_callback *callback, uint32_t)
{
    wl_callback_destroy(callback);
    frame_done = true;
}

// Shows the buffer with the damage and waits until the compositor drew it.
void show(wl_display *display, wl_surface *surface, int x, int y, int w, int h)
{
    static const wl_callback_listener kFrame = {on_frame};
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage_buffer(surface, x, y, w, h);
    // The flag is cleared before anything is dispatched, and the callback is requested before the
    // commit, because the request belongs to the state that the commit applies.
    frame_done = false;
    wl_callback_add_listener(wl_surface_frame(surface), &kFrame, nullptr);
    wl_surface_commit(surface);
    while (!frame_done && wl_display_dispatch(display) >= 0) {
    }
    // Standard output is usually a pipe here and then fully buffered: without the flush the reader
    // would wait for a line still held in this process.
    std::printf("ready\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is no number, so such an argument is refused together with zero
    // and negative sizes.
    if (argc != 3 || (width = std::atoi(argv[1])) <= 0 || (height = std::atoi(argv[2])) <= 0) {
        std::fprintf(stderr, "usage: mirror_wayland_painter WIDTH HEIGHT\n");
        return 2;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "painter: no Wayland display\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    static const wl_registry_listener kRegistry = {on_global,
                                                   [](void *, wl_registry *, uint32_t) {}};
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    // The round trip returns once the server has handled the registry request, so on_global has
    // seen the announced globals by then.
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm_base) {
        std::fprintf(stderr,
                     "painter: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    static const xdg_wm_base_listener kWmBase = {
        [](void *, xdg_wm_base *base, uint32_t serial) { xdg_wm_base_pong(base, serial); }};
    xdg_wm_base_add_listener(wm_base, &kWmBase, nullptr);
    wl_surface *surface = wl_compositor_create_surface(compositor);
    xdg_surface *xsurface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    // A configure must be acknowledged before the first buffer is attached; the flag lets main go
    // on to that step.
    static const xdg_surface_listener kSurface = {[](void *, xdg_surface *s, uint32_t serial) {
        xdg_surface_ack_configure(s, serial);
        configured = true;
    }};
    xdg_surface_add_listener(xsurface, &kSurface, nullptr);
    xdg_toplevel *toplevel = xdg_surface_get_toplevel(xsurface);
    static const xdg_toplevel_listener kToplevel = {
        [](void *, xdg_toplevel *, int32_t, int32_t, wl_array *) {}, [](void *, xdg_toplevel *) {},
        [](void *, xdg_toplevel *, int32_t, int32_t) {}, [](void *, xdg_toplevel *, wl_array *) {}};
    xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    // This commit carries no buffer: it asks for the first configure, and xdg-shell makes
    // attaching a buffer before that a protocol error.
    wl_surface_commit(surface);
    // sway's first configure has no size: the buffer has the output's.
    while (!configured && wl_display_dispatch(display) >= 0) {
    }
    make_buffer();
    show(display, surface, 0, 0, width, height);

    char line[128];
    // End of input ends the program; a line that does not parse is skipped and gets no "ready".
    while (std::fgets(line, sizeof line, stdin)) {
        int x, y, w, h;
        unsigned rgb;
        if (std::sscanf(line, "fill %d %d %d %d %x", &x, &y, &w, &h, &rgb) != 5)
            continue;
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col)
                pixels[std::size_t(row) * width + col] = rgb;
        show(display, surface, x, y, w, h);
    }
    return 0;
}
