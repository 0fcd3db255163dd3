// The one translation unit holding stb_image's and stb_image_write's code,
// compiled with the same optimisation as ours (and without our warnings).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
