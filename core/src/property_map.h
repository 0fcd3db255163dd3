// The small property map behind every jxUnknown.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "zk/unknown.h"

namespace zk {

// Few properties per object (a width, a height): a flat list is enough.
class PropertyMap {
public:
    // Null when the property was never set.
    const zk_value* Find(std::uint32_t id) const;
    // Stores or replaces; false when no memory can be had.
    bool Set(std::uint32_t id, const zk_value& value);

private:
    std::vector<std::pair<std::uint32_t, zk_value>> entries_;
};

}  // namespace zk
