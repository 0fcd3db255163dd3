// netpbm PAM output: a text header, then the rows top row first, one byte a
// channel.
#pragma once

#include <cstdio>
#include <string>

#include "error_line.h"
#include "zk/image.h"

namespace zkimg {

// Writes `image` to `file` (TUPLTYPE GRAYSCALE, RGB or RGB_ALPHA). False with
// `error` set when the image cannot be written or the file refuses bytes.
bool WritePam(zk_Image& image, std::FILE* file, std::string& error);

// Writes `image` as a PAM file at `path` (created or truncated).
bool WritePamFile(zk_Image& image, const std::string& path, Failure& failure);

}  // namespace zkimg
