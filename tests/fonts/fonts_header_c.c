/* Compiled as C: fonts.h declares every font, and a caller that still
 * declares the tall ones itself, as was once needed, keeps compiling. */
#include "fonts.h"

extern sFONT Font48;
extern sFONT Font50;

const sFONT *const fonts_from_c[7] = {&Font8, &Font12, &Font16, &Font20, &Font24, &Font48, &Font50};
