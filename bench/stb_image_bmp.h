// stb_image's BMP, PNG and JPEG readers, the loaders' peers, compiled once
// per benchmark program (include it from one source of each) and without
// its warnings; stb_image_write makes the PNG and JPEG files they read.
#ifndef LCDKIT_BENCH_STB_IMAGE_BMP_H
#define LCDKIT_BENCH_STB_IMAGE_BMP_H

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#endif
