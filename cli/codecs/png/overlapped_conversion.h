// A conversion from a module's format to a PNG file with the load and the
// PNG encoder at once: the bands of the PNG are compressed while the module
// still fills the image, each as soon as the rows it reads are complete.
#pragma once

#include <memory>

#include "budget/memory_budget.h"
#include "codecs/codec.h"

namespace zkimg {

// One codec for both ends of the conversion: its Read loads the input
// through `reader` into a host image, watched by the PNG encoder's bands
// (png_encoder.h, PngBandsDuringLoad), and its Write writes that image as
// `CodecSettings`' PNG, the same bytes as the PNG codec writes; the caller
// uses it only for a PNG output. `pixels` counts the image. Null when the
// conversion cannot overlap: `reader` makes its own images, or the
// platform's PNG encoder is not zkimg's own.
std::unique_ptr<Codec> NewOverlappedPngConversion(Codec& reader, const CodecSettings& settings,
                                                  MemoryHold& pixels);

}  // namespace zkimg
