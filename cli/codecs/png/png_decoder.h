// zkimg's own PNG reader for files laid out plainly: the image data gathered
// and inflated in one call into a buffer of exactly the size the header
// gives, the rows unfiltered here and converted to the host format libpng's
// transformations give (png_codec.cpp). Any file it is not sure of (damaged
// chunks, data past the last row or short of it, a bad checksum, an odd
// transparency chunk, a buffer the memory budget cannot hold) it leaves to
// the libpng reader, which streams, stops at the last row and says what is
// wrong: that reader's verdict is the one every such file gets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "basics/object_ref.h"
#include "budget/memory_budget.h"
#include "budget/thread_budget.h"
#include "zk/image.h"
#include "zk/stream.h"

namespace zkimg {

enum class PngDecoding {
    Decoded,       // `image` holds the pixels
    Failed,        // the image could not be made; `code` says why (the core told the sink)
    LeftToLibpng,  // no image; the stream is anywhere in the file
};

struct PngDecodeRequest {
    zk_Stream* input = nullptr;          // positioned just after `head`
    const std::uint8_t* head = nullptr;  // the signature and IHDR chunk, already read
    std::size_t headLength = 0;
    MemoryBudget* budget = nullptr;   // the run's, for the buffers beside the image
    ThreadBudget* threads = nullptr;  // a helper may come from it
};

// Whether this build has the one-call inflater (libdeflate) this reader needs.
bool PngDecoderAvailable();

// `image` is left empty unless Decoded.
PngDecoding DecodePngAtOnce(const PngDecodeRequest& request, Ref<zk_Image>& image, HRESULT& code);

}  // namespace zkimg
