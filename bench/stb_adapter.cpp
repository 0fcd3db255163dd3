// stb_image and stb_image_write behind the benchmarks' adapter signatures.
#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "adapters.h"

namespace bench {
namespace {

void Append(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), first, first + size);
}

}  // namespace

bool StbDecode(const std::uint8_t* file, std::size_t size, Output& out) {
    if (size > INT_MAX) return false;
    int width = 0;
    int height = 0;
    int channels = 0;
    // Channels as the file has them; stb allocates the pixels on every call.
    stbi_uc* pixels =
        stbi_load_from_memory(file, static_cast<int>(size), &width, &height, &channels, 0);
    if (pixels == nullptr) return false;
    if (out.keep != nullptr) {
        out.keep->assign(pixels, pixels + static_cast<std::size_t>(width) *
                                              static_cast<std::size_t>(height) *
                                              static_cast<std::size_t>(channels));
    }
    stbi_image_free(pixels);
    return true;
}

bool StbEncode(const EncodeInput& in, EncodeOutput& out) {
    out.bytes.clear();  // the capacity stays, as our stream's does
    // stbi_write_tga_with_rle is on unless a program turns it off.
    const int written =
        stbi_write_tga_to_func(Append, &out.bytes, in.width, in.height, in.channels, in.rgb);
    if (written == 0) return false;
    if (out.keep != nullptr) *out.keep = out.bytes;
    return true;
}

}  // namespace bench
