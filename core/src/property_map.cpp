// The property map behind jxUnknown's GetValue and SetValue.
#include "property_map.h"

#include <new>

namespace zk {

// The pointer leads into the vector and may dangle once Set adds an entry, so callers copy the
// value at once.
const zk_value* PropertyMap::Find(std::uint32_t id) const {
    for (const auto& [key, value] : entries_) {
        if (key == id) return &value;
    }
    return nullptr;
}

bool PropertyMap::Set(std::uint32_t id, const zk_value& value) {
    // Replacing in place keeps each id unique, so Find's first match is its only one.
    for (auto& [key, stored] : entries_) {
        if (key == id) {
            stored = value;
            return true;
        }
    }
    try {
        entries_.emplace_back(id, value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace zk
