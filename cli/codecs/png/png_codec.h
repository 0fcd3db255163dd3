// PNG, read and written by zkimg itself: through libpng and zkimg's banded
// encoder (png_codec.cpp), or on Windows through the system's own codec
// (png_codec_windows.cpp).
#pragma once

#include <memory>

#include "codecs/codec.h"

namespace zkimg {

// Reads into a new host image: grey as Gray8; grey with alpha, and palette,
// grey or RGB with transparency (tRNS), as Bgra32; palette without
// transparency and RGB as Bgr24; RGBA as Bgra32. 16-bit channels are scaled
// to 8 bits. Writes an 8-bit PNG: Gray8 grey, Indexed8 and Bgr24 RGB, Bgra32
// RGBA, at `settings.pngLevel`.
std::unique_ptr<Codec> NewPngCodec(const CodecSettings& settings);

#ifndef _WIN32
// What NewPngCodec's reader makes of `input` through libpng alone, the way
// it reads every file its one-call reader (png/png_decoder.h) leaves: the
// two must give the same pixels.
Ref<zk_Image> ReadPngWithLibpng(zk_Stream& input, Failure& failure);
#endif

}  // namespace zkimg
