// Owning pointers to host objects: the one reference held ends with Release.
#pragma once

#include <memory>

namespace zkimg {

template <typename T>
struct ReleaseReference {
    void operator()(T* object) const {
        if (object != nullptr) object->Release();
    }
};

template <typename T>
using Ref = std::unique_ptr<T, ReleaseReference<T>>;

}  // namespace zkimg
