// The six button icons, 150 x 150 pixels each, in the form Paint_DrawImage
// takes: 45000 bytes of RGB565 words, low byte first, rows top to bottom.
#ifndef LCDKIT_IMAGE_H
#define LCDKIT_IMAGE_H

#ifdef __cplusplus
extern "C" {
#endif

extern const unsigned char gImage_up[];
extern const unsigned char gImage_down[];
extern const unsigned char gImage_right[];
extern const unsigned char gImage_left[];
extern const unsigned char gImage_long_press[];
extern const unsigned char gImage_double_click[];

#ifdef __cplusplus
}
#endif

#endif
