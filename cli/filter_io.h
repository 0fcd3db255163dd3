// Files read and written through a module's filter: ReadInfo, Load, Save on
// the core's file streams, with what the module reports along the way.
#pragma once

#include <cstdint>
#include <string>

#include "error_line.h"
#include "object_ref.h"
#include "zk/filter.h"

namespace zkimg {

struct ImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Width and height from the filter's ReadInfo. False with `failure` set.
bool ReadInfoThroughFilter(zk_Flt2d& filter, const std::string& path, ImageSize& size,
                           Failure& failure);

// A new image from the filter's Load; null with `failure` set.
Ref<zk_Image> LoadThroughFilter(zk_Flt2d& filter, const std::string& path, Failure& failure);

// Writes `image` to `path` (created or truncated) with the filter's Save.
bool SaveThroughFilter(zk_Flt2d& filter, zk_Image& image, const std::string& path,
                       Failure& failure);

}  // namespace zkimg
