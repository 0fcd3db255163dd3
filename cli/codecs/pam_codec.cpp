#include <cerrno>
#include <cstring>
#include <vector>

#include "codecs/image_files.h"
#include "platform/system.h"

namespace zkimg {
namespace {

const char* TupleType(std::int32_t channels) {
    switch (channels) {
    case 1: return "GRAYSCALE";
    case 3: return "RGB";
    default: return "RGB_ALPHA";
    }
}

}  // namespace

bool WritePam(zk_Image& image, std::FILE* file, std::string& error) {
    error = CheckWritable(image);
    if (!error.empty()) return false;
    const std::int32_t channels = LayoutFor(image.format)->channels;
    const int written =
        std::fprintf(file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                     image.width, image.height, channels, TupleType(channels));
    if (written < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) *
                                  static_cast<std::size_t>(channels));
    for (std::int32_t y = 0; y < image.height; ++y) {
        ConvertRowForOutput(image, y, row.data());
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) {
            error = std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool WritePamTo(zk_Image& image, std::FILE* file, Failure& failure) {
    std::string error;
    if (WritePam(image, file, error)) return true;
    failure = {"cannot write", E_FAIL, {error}};
    return false;
}

bool WritePamFile(zk_Image& image, const std::string& path, Failure& failure) {
    return WriteFile(path, failure,
                     [&](std::FILE* file, Failure& why) { return WritePamTo(image, file, why); });
}

}  // namespace zkimg
