/* The icon header compiled as C: the table the test reads the icons through. */
#include "image.h"

const unsigned char *const icons_seen_from_c[6] = {
    gImage_up, gImage_down, gImage_right, gImage_left, gImage_long_press, gImage_double_click,
};
