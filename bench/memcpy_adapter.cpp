// memcpy of the same pixel bytes: the ceiling for any decoder or encoder.
#include <cstring>

#include "adapters.h"

namespace bench {

bool MemcpyDecode(const std::uint8_t* file, std::size_t size, Output& out) {
    if (out.buffer.size() < size) out.buffer.resize(size);
    std::memcpy(out.buffer.data(), file, size);
    if (out.keep != nullptr)
        out.keep->assign(out.buffer.begin(),
                         out.buffer.begin() + static_cast<std::ptrdiff_t>(size));
    return true;
}

bool MemcpyEncode(const EncodeInput& in, EncodeOutput& out) {
    const std::size_t size = static_cast<std::size_t>(in.width) *
                             static_cast<std::size_t>(in.height) *
                             static_cast<std::size_t>(in.channels);
    if (out.bytes.size() < size) out.bytes.resize(size);
    std::memcpy(out.bytes.data(), in.bgr, size);
    if (out.keep != nullptr)
        out.keep->assign(out.bytes.begin(), out.bytes.begin() + static_cast<std::ptrdiff_t>(size));
    return true;
}

}  // namespace bench
