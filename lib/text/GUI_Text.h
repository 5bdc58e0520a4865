/*
 * UTF-8 text in TrueType and OpenType fonts, drawn into the current Paint
 * image: shaped by HarfBuzz (kerning, ligatures, marks), each line in the
 * visual order of the Unicode bidirectional algorithm (FriBidi; the line's
 * direction set by its first strong character, digits and Latin inside
 * Arabic or Hebrew in their own order),
 * rendered anti-aliased by FreeType, with the image's rotation and
 * mirroring; what lies past its edges is clipped silently.
 *
 * A line box is the first font's line height tall (size->metrics.height)
 * and has the first font's ascender line (size->metrics.ascender) at its
 * top: y names the top of the line box, x the pen origin; both wrap
 * modulo 65536 like every Paint coordinate, so (uint16_t)-6 starts the
 * text 6 pixels left of the image. "\n" starts a
 * new line at x, one line height down. Invalid UTF-8 (overlong forms,
 * surrogates, cut sequences) draws U+FFFD; nothing past the terminating NUL
 * is read. A character the first font lacks is taken from the next font of
 * its fallback chain that has it.
 *
 * Coverage a of a glyph blends each field of the 5-6-5 cell as
 * (fg * a + bg * (255 - a) + 127) / 255. Rendered glyphs are kept in one
 * cache over all fonts (least recently used out), so text drawn again costs
 * only the blend.
 */
#ifndef LCDKIT_GUI_TEXT_H
#define LCDKIT_GUI_TEXT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PAINT_FONT_FILE PAINT_FONT_FILE;

typedef struct {
    uint16_t width;  /* the widest line's advance */
    uint16_t height; /* the lines' total: line height times the number of lines */
    int16_t ascent;  /* the first font's ascender, above the baseline */
    int16_t descent; /* the first font's descender, negative below the baseline */
} PAINT_TEXT_BOX;

/* As the background of Paint_DrawText: blend over the cells already there. */
#define PAINT_BLEND 0xFFFFFFFFu

/* Any TrueType or OpenType file FreeType reads, at an em of pixel_height
 * pixels (as FT_Set_Pixel_Sizes(face, 0, pixel_height)); NULL and one
 * "Debug : " line naming the file and FreeType's reason on failure. */
PAINT_FONT_FILE *Paint_LoadFont(const char *path, uint16_t pixel_height);
/* Frees that font only; it leaves every fallback chain it was part of. */
void Paint_FreeFont(PAINT_FONT_FILE *font);
/* Appends fallback to the end of font's chain. */
void Paint_FontFallback(PAINT_FONT_FILE *font, PAINT_FONT_FILE *fallback);

/* Draws utf8 in color (RGB565); background an RGB565 value that fills each
 * line box first, or PAINT_BLEND. Returns the widest line's advance in
 * pixels, -1 for a NULL font or text. */
int Paint_DrawText(uint16_t x, uint16_t y, const char *utf8, PAINT_FONT_FILE *font, uint16_t color,
                   uint32_t background);
/* The box Paint_DrawText would fill, without drawing; 0, or -1 for NULL. */
int Paint_MeasureText(const char *utf8, PAINT_FONT_FILE *font, PAINT_TEXT_BOX *box);

/* The glyph cache's bound in bytes over all fonts (default 1 MiB). */
void Paint_FontCacheBytes(size_t bytes);

#ifdef __cplusplus
}
#endif

#endif
