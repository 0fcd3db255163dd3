/*
 * Writes a host image as PAM: a text header, then each row converted to the output layout and
 * appended straight after it. The reading methods only refuse, with E_NOTIMPL where a failure is
 * reported.
 */
#include "codecs/pam_codec.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codecs/codec_files.h"
#include "output/output_rows.h"

namespace zkimg {
namespace {

const char* TupleType(std::int32_t channels) {
    switch (channels) {
    case 1: return "GRAYSCALE";
    case 3: return "RGB";
    default: return "RGB_ALPHA";
    }
}

class PamCodec final : public FileWritingCodec {
public:
    // zkimg reads no PAM file: the registry never asks these.
    bool Recognises(zk_Stream&) override { return false; }
    bool ReadSize(zk_Stream&, ImageSize&, Failure& failure) override {
        failure = {"cannot read the image information", E_NOTIMPL, {".pam files are not read"}};
        return false;
    }
    Ref<zk_Image> Read(zk_Stream&, Failure& failure) override {
        failure = {"cannot load", E_NOTIMPL, {".pam files are not read"}};
        return nullptr;
    }

protected:
    bool WriteTo(zk_Image& image, std::FILE* file, Failure& failure) override {
        // The layout is dereferenced unchecked, so the image must already have a format LayoutFor
        // knows. The channel count then sets DEPTH, TUPLTYPE and the row size alike.
        const std::int32_t channels = LayoutFor(image.format)->channels;
        const int written = std::fprintf(
            file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
            image.width, image.height, channels, TupleType(channels));
        if (written < 0) return Failed(std::strerror(errno), failure);
        // One row's buffer serves the whole image, with no padding between rows: a Bgr24 image 3
        // wide and 2 high gives 9 bytes a row and 18 after the header.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) *
                                      static_cast<std::size_t>(channels));
        for (std::int32_t y = 0; y < image.height; ++y) {
            ConvertRowForOutput(image, y, row.data());
            if (std::fwrite(row.data(), 1, row.size(), file) != row.size())
                return Failed(std::strerror(errno), failure);
        }
        // stdio may still hold bytes in its buffer here, so a full disk can show only when the
        // file is flushed or closed.
        return true;
    }

private:
    static bool Failed(const std::string& reason, Failure& failure) {
        failure = {"cannot write", E_FAIL, {reason}};
        return false;
    }
};

}  // namespace

std::unique_ptr<Codec> NewPamCodec() { return std::make_unique<PamCodec>(); }

}  // namespace zkimg
