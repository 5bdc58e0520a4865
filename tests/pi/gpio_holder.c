/*
 * Holds one line of a GPIO chip as another program on the Pi would, with
 * the consumer name "holder", until it is killed:
 *   gpio_holder <chip label> <offset>
 * Prints "holding" once the line is its own.
 */
#include <fcntl.h>
#include <linux/gpio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s <chip label> <offset>\n", argv[0]);
        return 2;
    }
    for (int n = 0; n < 64; ++n) {
        char path[32];
        snprintf(path, sizeof path, "/dev/gpiochip%d", n);
        const int chip = open(path, O_RDONLY);
        struct gpiochip_info info = {0};
        if (chip < 0 || ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &info) < 0 ||
            strncmp(info.label, argv[1], sizeof info.label) != 0) {
            if (chip >= 0)
                close(chip);
            continue;
        }
        struct gpio_v2_line_request request = {0};
        request.offsets[0] = (unsigned)atoi(argv[2]);
        request.num_lines = 1;
        request.config.flags = GPIO_V2_LINE_FLAG_INPUT;
        strcpy(request.consumer, "holder");
        if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) < 0) {
            perror("gpio_holder: GPIO_V2_GET_LINE_IOCTL");
            return 1;
        }
        puts("holding");
        fflush(stdout);
        for (;;)
            pause();
    }
    fprintf(stderr, "gpio_holder: no GPIO chip labelled %s\n", argv[1]);
    return 1;
}
