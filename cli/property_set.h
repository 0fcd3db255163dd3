// The property set handed to a filter's ReadInfo: a plain host object, whose
// GetValue and SetValue keep the values the filter sets.
#pragma once

#include <cstdint>
#include <optional>

#include "zk/unknown.h"

namespace zkimg {

// Lives on its user's stack: a filter takes no reference on it beyond the
// call, so the last Release has nothing to free.
class PropertySet final : public jxUnknown {
public:
    PropertySet() = default;
    ~PropertySet() = default;
    void Destroy() override {}

    // The property as the signed 32-bit number whose bit pattern it holds;
    // nullopt when it was never set.
    std::optional<std::int32_t> SignedValue(std::uint32_t id);
};

}  // namespace zkimg
