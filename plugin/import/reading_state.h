// What the reader keeps of one file: the stream it reads, the fixed records
// as they were read and the image it fills. The filter holds one and hands
// it to every reading step, so it keeps what the last call left there.
#pragma once

#include "tga/records.h"
#include "zk/image.h"
#include "zk/stream.h"

namespace tga {

struct ReadingState {
    zk_Stream* stream = nullptr;
    // Always read from the stream before use.
    TgaHeader header;
    TgaFooter footer;
    TgaExtension extension;
    zk_Image* image = nullptr;
};

}  // namespace tga
