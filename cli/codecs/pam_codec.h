// netpbm PAM, written only: a text header, then the rows top row first, one
// byte per channel (TUPLTYPE GRAYSCALE, RGB or RGB_ALPHA).
#pragma once

#include <memory>

#include "codecs/codec.h"

namespace zkimg {

std::unique_ptr<Codec> NewPamCodec();

}  // namespace zkimg
