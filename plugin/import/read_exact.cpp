/*
 * Makes one stream read all-or-nothing: a success code with too few bytes still fails.
 */
#include "import/read_exact.h"

namespace tga {

bool ReadExact(zk_Stream& stream, void* buffer, std::uint32_t count) {
    std::uint32_t delivered = 0;
    const HRESULT result = stream.Read(buffer, count, &delivered);
    return ZK_SUCCEEDED(result) && delivered == count;
}

}  // namespace tga
