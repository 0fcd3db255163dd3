// Images whose file is held in memory: what standard input gave, or what
// goes to standard output once it is whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basics/failure.h"
#include "formats/registry.h"
#include "pipes/standard_streams.h"

namespace zkimg {

// Standard input read whole into `bytes`, within the limit the image byte
// limit sets, and its format told by its content (SniffFormat); nullopt
// with `failure` set, under `what`, when it cannot be read or no module is
// there to ask.
std::optional<FileFormat> ReadPipedInput(const ModuleCatalog& catalog, CodecSet& codecs,
                                         ChunkedBytes& bytes, const char* what, Failure& failure);

Ref<zk_Image> ReadImageFromMemory(const ChunkedBytes& bytes, Codec& codec, Failure& failure);
bool ReadSizeFromMemory(const ChunkedBytes& bytes, Codec& codec, ImageSize& size, Failure& failure);

}  // namespace zkimg
