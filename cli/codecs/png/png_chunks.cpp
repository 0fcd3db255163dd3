/*
 * Examines and trims the raw bytes of a PNG ahead of decoding, without inflating data or checking
 * a CRC. The two header checks read only the leading bytes, while KeepOnlyImageChunks walks the
 * whole buffer and compacts it in place. They share no state, so none depends on another having
 * run.
 */
#include "codecs/png/png_chunks.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "zk/image.h"
#include "zkcore/image.h"

namespace zkimg {
namespace {

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    // Each byte is widened to unsigned first, so a top byte of 0x80 or more does not shift into a
    // sign bit.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

}  // namespace

HRESULT CheckPngHeaderSize(const std::uint8_t* head, std::size_t length) {
    static constexpr std::uint8_t kSignatureAndIhdr[] = {
        0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (length < kPngHeadBytes ||
        std::memcmp(head, kSignatureAndIhdr, sizeof kSignatureAndIhdr) != 0)
        return S_OK;
    const std::uint32_t width = BigEndian32(head + 16);
    const std::uint32_t height = BigEndian32(head + 20);
    std::int32_t format = 0;
    switch (head[25]) {              // the colour type
    case 0: format = Gray8; break;   // grey
    case 2:                          // RGB
    case 3: format = Bgr24; break;   // palette
    case 4:                          // grey and alpha
    case 6: format = Bgra32; break;  // RGBA
    default: return S_OK;
    }
    // Sizes above INT32_MAX would turn negative in the casts below.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return S_OK;
    return zk::CheckImageSize(format, static_cast<std::int32_t>(width),
                              static_cast<std::int32_t>(height));
}

bool HasPngSignature(const std::uint8_t* head, std::size_t length) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return length >= sizeof kSignature && std::memcmp(head, kSignature, sizeof kSignature) == 0;
}

void KeepOnlyImageChunks(std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < sizeof kSignature ||
        std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return;
    static constexpr const char* kKept[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
    std::size_t from = sizeof kSignature;
    std::size_t to = from;
    // A chunk: length, type, data, CRC.
    while (bytes.size() - from >= 12) {
        const std::uint32_t length = BigEndian32(bytes.data() + from);
        // The loop condition leaves at least 12 bytes, so this subtraction cannot wrap, whereas
        // adding 12 to a huge length could. With 100 bytes left, a length of 88 fits and 89 stops
        // the walk.
        if (length > bytes.size() - from - 12) break;
        const std::size_t chunk = std::size_t{length} + 12;
        const bool kept = std::any_of(std::begin(kKept), std::end(kKept), [&](const char* type) {
            return std::memcmp(bytes.data() + from + 4, type, 4) == 0;
        });
        if (kept) {
            // Source and target may overlap once a chunk has been dropped. The CRC moves along and
            // still matches, as it covers only its own chunk.
            std::memmove(bytes.data() + to, bytes.data() + from, chunk);
            to += chunk;
        }
        from += chunk;
    }
    // Closes the gap before the unparsed tail: with from at 53 and to at 33, the buffer ends 20
    // bytes shorter.
    std::memmove(bytes.data() + to, bytes.data() + from, bytes.size() - from);
    bytes.resize(to + (bytes.size() - from));
}

}  // namespace zkimg
