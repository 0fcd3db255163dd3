// PNG files through libpng.
#pragma once

#include <cstdint>
#include <string>

#include "error_line.h"
#include "object_ref.h"
#include "zk/image.h"

namespace zkimg {

// Reads a PNG into a new host image: grey as Gray8; grey with alpha, and
// palette, grey or RGB with transparency (tRNS), as Bgra32; palette without
// transparency and RGB as Bgr24; RGBA as Bgra32. 16-bit channels are scaled
// to 8 bits. Null with `failure` set when the file cannot be read.
Ref<zk_Image> ReadPng(const std::string& path, Failure& failure);

// Width and height from the PNG's header, without decoding the pixels.
bool ReadPngSize(const std::string& path, std::int32_t& width, std::int32_t& height,
                 Failure& failure);

// Writes `image` as an 8-bit PNG: Gray8 grey, Indexed8 and Bgr24 RGB,
// Bgra32 RGBA. False with `failure` set.
bool WritePng(zk_Image& image, const std::string& path, Failure& failure);

}  // namespace zkimg
