// Fills a framebuffer (32 bits a pixel, XRGB8888) with rectangles, each
// "X Y W H RRGGBB", later ones over earlier ones; the first is usually the
// whole screen. Prints "fb WIDTHxHEIGHT" first.
#include <fcntl.h>
#include <linux/fb.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2 || (argc - 2) % 5 != 0) {
        fprintf(stderr, "usage: %s /dev/fbN [X Y W H RRGGBB]...\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDWR);
    struct fb_var_screeninfo var;
    struct fb_fix_screeninfo fix;
    if (fd < 0 || ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0 ||
        ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0) {
        perror(argv[1]);
        return 1;
    }
    if (var.bits_per_pixel != 32) {
        fprintf(stderr, "%s: %u bits a pixel, not 32\n", argv[1], var.bits_per_pixel);
        return 1;
    }
    uint8_t *mem = mmap(NULL, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) {
        perror("mmap");
        return 1;
    }
    printf("fb %ux%u\n", var.xres, var.yres);
    for (int a = 2; a < argc; a += 5) {
        const unsigned x0 = (unsigned)atoi(argv[a]), y0 = (unsigned)atoi(argv[a + 1]);
        const unsigned w = (unsigned)atoi(argv[a + 2]), h = (unsigned)atoi(argv[a + 3]);
        const uint32_t colour = (uint32_t)strtoul(argv[a + 4], NULL, 16);
        for (unsigned y = y0; y < y0 + h && y < var.yres; ++y) {
            uint32_t *row = (uint32_t *)(mem + (size_t)(y + var.yoffset) * fix.line_length);
            for (unsigned x = x0; x < x0 + w && x < var.xres; ++x)
                row[x] = colour;
        }
    }
    return 0;
}
