// stb_image's BMP reader, the loader's peer, compiled once per benchmark
// program (include it from one source of each) and without its warnings.
#ifndef LCDKIT_BENCH_STB_IMAGE_BMP_H
#define LCDKIT_BENCH_STB_IMAGE_BMP_H

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#endif
