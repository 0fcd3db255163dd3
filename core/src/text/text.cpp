// zk::strncmp: the host's text comparison.
#include <cstddef>

#include "zk/api.h"

namespace zk {

// Bytes compare as unsigned, so 0xC3 sorts after 'z' (195 - 122 = 73). A count of 0 compares
// equal.
int strncmp(const char* a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto left = static_cast<unsigned char>(a[i]);
        const auto right = static_cast<unsigned char>(b[i]);
        if (left != right) return left - right;
        if (left == 0) return 0;
    }
    return 0;
}

}  // namespace zk
