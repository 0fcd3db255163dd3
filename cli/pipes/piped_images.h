// Images whose file is held in memory: what standard input gave, or what
// goes to standard output once it is whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/image_files.h"
#include "pipes/standard_streams.h"
#include "report/errors.h"

namespace zkimg {

// The format of a file in memory: PNG by its signature; otherwise the first
// filter class, in search order, whose ReadInfo accepts the bytes. When none
// does, the first filter class, so that its refusal tells what is wrong.
// Nullopt with `error` set when no module is there to ask.
std::optional<FileFormat> SniffFormat(const ChunkedBytes& bytes, const ModuleCatalog& catalog,
                                      FilterSet& filters, std::string& error);

// Standard input read whole into `bytes`, within the limit the image byte
// limit sets, and its format sniffed; nullopt with `failure` set, under
// `what`, when it cannot be read or no module is there to ask.
std::optional<FileFormat> ReadPipedInput(const ModuleCatalog& catalog, FilterSet& filters,
                                         ChunkedBytes& bytes, const char* what, Failure& failure);

Ref<zk_Image> ReadImageFromMemory(const ChunkedBytes& bytes, const FileFormat& format,
                                  FilterSet& filters, Failure& failure);
bool ReadSizeFromMemory(const ChunkedBytes& bytes, const FileFormat& format, FilterSet& filters,
                        ImageSize& size, Failure& failure);
// The whole file `format` makes of `image`.
bool WriteImageToMemory(zk_Image& image, const FileFormat& format, FilterSet& filters,
                        std::vector<std::uint8_t>& bytes, Failure& failure);

}  // namespace zkimg
