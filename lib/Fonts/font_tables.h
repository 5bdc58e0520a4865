/*
 * The glyph tables behind the font records, with their lengths. Internal to
 * the library: callers reach the tables through the records of fonts.h.
 * Each unit includes this header: a table with more data than declared here
 * does not compile, and one with less ends in blank slots, which the font
 * tests reject.
 */
#ifndef LCDKIT_FONT_TABLES_H
#define LCDKIT_FONT_TABLES_H

#include "fonts.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t Font8_Table[95 * 8 * 1];
extern const uint8_t Font12_Table[95 * 12 * 1];
extern const uint8_t Font16_Table[95 * 16 * 2];
extern const uint8_t Font20_Table[95 * 20 * 2];
extern const uint8_t Font24_Table[95 * 24 * 3];
/* These two carry a 96th slot, for code 0x7F. */
extern const uint8_t Font48_Table[96 * 48 * 4];
extern const uint8_t Font50_Table[96 * 50 * 4];

extern const CH_CN Font12CN_Table[9];
extern const CH_CN Font24CN_Table[27];

#ifdef __cplusplus
}
#endif

#endif
