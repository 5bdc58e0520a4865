// Reads the touchscreen named "lcdkit touchscreen": prints its ranges
// ("range X MIN MAX Y MIN MAX", from EVIOCGABS) and then each contact as
// "down X Y" and "up", from read(); ends after COUNT lifts, or with status
// 1 when the device does not appear within 20 s.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int open_touchscreen(void)
{
    for (int tries = 0; tries < 200; ++tries) {
        DIR *dir = opendir("/dev/input");
        struct dirent *entry;
        while (dir && (entry = readdir(dir)) != NULL) {
            if (strncmp(entry->d_name, "event", 5) != 0)
                continue;
            char path[300], name[64] = "";
            snprintf(path, sizeof path, "/dev/input/%s", entry->d_name);
            const int fd = open(path, O_RDONLY);
            if (fd >= 0 && ioctl(fd, EVIOCGNAME(sizeof name), name) >= 0 &&
                strcmp(name, "lcdkit touchscreen") == 0) {
                closedir(dir);
                return fd;
            }
            if (fd >= 0)
                close(fd);
        }
        if (dir)
            closedir(dir);
        usleep(100000);
    }
    return -1;
}

int main(int argc, char **argv)
{
    const int lifts = argc > 1 ? atoi(argv[1]) : 1;
    const int fd = open_touchscreen();
    if (fd < 0) {
        printf("no lcdkit touchscreen in /dev/input\n");
        return 1;
    }
    struct input_absinfo x, y;
    if (ioctl(fd, EVIOCGABS(ABS_MT_POSITION_X), &x) != 0 ||
        ioctl(fd, EVIOCGABS(ABS_MT_POSITION_Y), &y) != 0) {
        perror("EVIOCGABS");
        return 1;
    }
    printf("range X %d %d Y %d %d\n", x.minimum, x.maximum, y.minimum, y.maximum);
    fflush(stdout);
    int px = -1, py = -1, down = 0, seen = 0;
    struct input_event event;
    while (seen < lifts && read(fd, &event, sizeof event) == (ssize_t)sizeof event) {
        if (event.type == EV_ABS && event.code == ABS_MT_POSITION_X)
            px = event.value;
        else if (event.type == EV_ABS && event.code == ABS_MT_POSITION_Y)
            py = event.value;
        else if (event.type == EV_KEY && event.code == BTN_TOUCH)
            down = event.value;
        else if (event.type == EV_SYN && event.code == SYN_REPORT) {
            if (down)
                printf("down %d %d\n", px, py);
            else {
                printf("up\n");
                ++seen;
            }
            fflush(stdout);
        }
    }
    return 0;
}
