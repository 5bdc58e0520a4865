// Shows rectangles, each "X Y W H RRGGBB", later ones over earlier ones
// (the first is usually the whole screen), in XRGB8888:
//   mirror_painter fb /dev/fbN RECT...       into the framebuffer; prints
//                                            "fb WIDTHxHEIGHT" and ends
//   mirror_painter drm /dev/dri/cardN RECT...  a dumb buffer shown on the
//                                            first connector at its first
//                                            mode; prints "drm WIDTHxHEIGHT"
//                                            and waits to be killed (the
//                                            mode goes with its last holder)
#include <drm/drm.h>
#include <drm/drm_fourcc.h>
#include <drm/drm_mode.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

// Both modes paint through this one routine. Rectangles are clipped at the right and bottom edges
// only, so with height 480 a rectangle at Y 470 with H 20 fills rows 470 to 479. A negative X or Y
// turns into a huge unsigned number and draws nothing.
static void draw(uint8_t *mem, unsigned pitch, unsigned width, unsigned height, char **rects,
                 int count)
{
    for (int a = 0; a + 5 <= count; a += 5) {
        const unsigned x0 = (unsigned)atoi(rects[a]), y0 = (unsigned)atoi(rects[a + 1]);
        const unsigned w = (unsigned)atoi(rects[a + 2]), h = (unsigned)atoi(rects[a + 3]);
        const uint32_t colour = (uint32_t)strtoul(rects[a + 4], NULL, 16);
        for (unsigned y = y0; y < y0 + h && y < height; ++y) {
            // pitch counts bytes and can exceed width * 4, so it is added to the byte pointer
            // before the cast: with 1920 bytes a row, row 2 starts at byte 3840.
            uint32_t *row = (uint32_t *)(mem + (size_t)y * pitch);
            for (unsigned x = x0; x < x0 + w && x < width; ++x)
                row[x] = colour;
        }
    }
}

// Prints errno's text, so it must come straight after the call that failed; the 1 it returns
// becomes the exit status.
static int fail(const char *what)
{
    perror(what);
    return 1;
}

static int paint_fb(int fd, char **rects, int count)
{
    struct fb_var_screeninfo var;
    struct fb_fix_screeninfo fix;
    if (ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0)
        return fail("FBIOGET_*SCREENINFO");
    // draw() stores four bytes a pixel, so another depth would give wrong colours and could run
    // past the rows.
    if (var.bits_per_pixel != 32) {
        fprintf(stderr, "fb: %u bits a pixel, not 32\n", var.bits_per_pixel);
        return 1;
    }
    // Maps the whole framebuffer memory, because the visible rows may start further down in it.
    uint8_t *mem = mmap(NULL, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED)
        return fail("mmap");
    // Starts at the first visible row: with yoffset 480 and 1280 bytes a line, that is byte
    // 614400.
    draw(mem + (size_t)var.yoffset * fix.line_length, fix.line_length, var.xres, var.yres, rects,
         count);
    printf("fb %ux%u\n", var.xres, var.yres);
    return 0;
}

static int paint_drm(int fd, char **rects, int count)
{
    uint32_t connectors[8], crtcs[8];
    struct drm_mode_card_res res = {0};
    // With all counts zero the kernel only reports how many objects there are; the second call
    // fetches the ids.
    if (ioctl(fd, DRM_IOCTL_MODE_GETRESOURCES, &res) != 0)
        return fail("DRM_IOCTL_MODE_GETRESOURCES");
    // The id arrays hold eight entries, and one connector and one CRTC are needed below.
    if (res.count_connectors < 1 || res.count_connectors > 8 || res.count_crtcs < 1 ||
        res.count_crtcs > 8) {
        fprintf(stderr, "drm: %u connectors, %u CRTCs\n", res.count_connectors, res.count_crtcs);
        return 1;
    }
    // Building the struct anew also puts the encoder and framebuffer counts back to zero, as there
    // are no arrays for those ids.
    res = (struct drm_mode_card_res){.connector_id_ptr = (uintptr_t)connectors,
                                     .crtc_id_ptr = (uintptr_t)crtcs,
                                     .count_connectors = res.count_connectors,
                                     .count_crtcs = res.count_crtcs};
    if (ioctl(fd, DRM_IOCTL_MODE_GETRESOURCES, &res) != 0)
        return fail("DRM_IOCTL_MODE_GETRESOURCES");
    struct drm_mode_modeinfo modes[64];
    // The same two steps as for the resources: first the number of modes, then the modes
    // themselves.
    struct drm_mode_get_connector conn = {.connector_id = connectors[0]};
    if (ioctl(fd, DRM_IOCTL_MODE_GETCONNECTOR, &conn) != 0)
        return fail("DRM_IOCTL_MODE_GETCONNECTOR");
    if (conn.count_modes < 1) {
        fprintf(stderr, "drm: connector %u has no modes\n", connectors[0]);
        return 1;
    }
    conn = (struct drm_mode_get_connector){.connector_id = connectors[0],
                                           .modes_ptr = (uintptr_t)modes,
                                           .count_modes =
                                               conn.count_modes < 64 ? conn.count_modes : 64};
    if (ioctl(fd, DRM_IOCTL_MODE_GETCONNECTOR, &conn) != 0)
        return fail("DRM_IOCTL_MODE_GETCONNECTOR");
    const unsigned width = modes[0].hdisplay, height = modes[0].vdisplay;
    // The driver chooses pitch and size and returns them in dumb; the code below must use those
    // rather than width * 4.
    struct drm_mode_create_dumb dumb = {.width = width, .height = height, .bpp = 32};
    if (ioctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &dumb) != 0)
        return fail("DRM_IOCTL_MODE_CREATE_DUMB");
    struct drm_mode_fb_cmd2 fb = {.width = width,
                                  .height = height,
                                  .pixel_format = DRM_FORMAT_XRGB8888,
                                  .handles = {dumb.handle},
                                  .pitches = {dumb.pitch}};
    if (ioctl(fd, DRM_IOCTL_MODE_ADDFB2, &fb) != 0)
        return fail("DRM_IOCTL_MODE_ADDFB2");
    // This maps nothing yet: it returns the offset that mmap on the device needs to find this
    // buffer.
    struct drm_mode_map_dumb map = {.handle = dumb.handle};
    if (ioctl(fd, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0)
        return fail("DRM_IOCTL_MODE_MAP_DUMB");
    uint8_t *mem = mmap(NULL, dumb.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t)map.offset);
    if (mem == MAP_FAILED)
        return fail("mmap");
    // Painted before the CRTC is switched to it, so the buffer is complete when it first appears.
    draw(mem, dumb.pitch, width, height, rects, count);
    struct drm_mode_crtc crtc = {.crtc_id = crtcs[0],
                                 .fb_id = fb.fb_id,
                                 .set_connectors_ptr = (uintptr_t)connectors,
                                 .count_connectors = 1,
                                 .mode = modes[0],
                                 .mode_valid = 1};
    if (ioctl(fd, DRM_IOCTL_MODE_SETCRTC, &crtc) != 0)
        return fail("DRM_IOCTL_MODE_SETCRTC");
    printf("drm %ux%u\n", width, height);
    // The process never exits normally, so without the flush the line would stay in the buffer
    // when stdout is a pipe.
    fflush(stdout);
    // pause() returns after a handled signal, hence the loop; staying here keeps fd open, and with
    // it the buffer and the mode.
    for (;;)
        pause();
}

int main(int argc, char **argv)
{
    // strcmp gives 0 on a match, so both being non-zero means neither mode was named. No
    // rectangles at all is accepted, a partial group of five is not.
    if (argc < 3 || (argc - 3) % 5 != 0 || (strcmp(argv[1], "fb") && strcmp(argv[1], "drm"))) {
        fprintf(stderr, "usage: %s fb|drm DEVICE [X Y W H RRGGBB]...\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[2], O_RDWR);
    if (fd < 0)
        return fail(argv[2]);
    return strcmp(argv[1], "fb") == 0 ? paint_fb(fd, argv + 3, argc - 3)
                                      : paint_drm(fd, argv + 3, argc - 3);
}
