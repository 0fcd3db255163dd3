/*
 * SignedValue reads one property and reinterprets its UInt32 bits as signed, so 0xFFFFFFFF gives
 * -1.
 */
#include "property_set.h"

namespace zkimg {

std::optional<std::int32_t> PropertySet::SignedValue(std::uint32_t id) {
    zk_value value;
    if (ZK_FAILED(GetValue(id, value)) || value.GetKind() != zk_value::Kind::UInt32)
        return std::nullopt;
    return static_cast<std::int32_t>(value.GetUInt32());
}

}  // namespace zkimg
