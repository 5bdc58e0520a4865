/* On the emulated Pi: each input device's name and the ranges of its
 * position axes and touch slots, as a program reading evdev sees them
 * (EVIOCGNAME, EVIOCGABS), one line each:
 *   <device> name <name>
 *   <device> <axis> <minimum> <maximum>
 * Status 1 if no device could be read. */
#include <fcntl.h>
#include <glob.h>
#include <linux/input.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

static const struct {
    int code;
    const char *name;
} axes[] = {
    {ABS_X, "ABS_X"},
    {ABS_Y, "ABS_Y"},
    {ABS_MT_POSITION_X, "ABS_MT_POSITION_X"},
    {ABS_MT_POSITION_Y, "ABS_MT_POSITION_Y"},
    {ABS_MT_SLOT, "ABS_MT_SLOT"},
};

int main(void)
{
    glob_t devices;
    int read_one = 0;
    if (glob("/dev/input/event*", 0, NULL, &devices) != 0) {
        fprintf(stderr, "evdev_axes: no /dev/input/event*\n");
        return 1;
    }
    for (size_t i = 0; i < devices.gl_pathc; ++i) {
        const char *path = devices.gl_pathv[i];
        const int fd = open(path, O_RDONLY);
        char name[256] = "";
        if (fd < 0 || ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0) {
            perror(path);
            continue;
        }
        printf("%s name %s\n", path, name);
        for (size_t a = 0; a < sizeof axes / sizeof axes[0]; ++a) {
            struct input_absinfo info;
            if (ioctl(fd, EVIOCGABS(axes[a].code), &info) == 0)
                printf("%s %s %d %d\n", path, axes[a].name, info.minimum, info.maximum);
        }
        close(fd);
        read_one = 1;
    }
    globfree(&devices);
    return read_one ? 0 : 1;
}
