// The fixed records of a TGA file, read from the filter's current stream: the
// footer at the end (and the extension area it may point to), the header at
// the start, and the skip over the image ID field and colour map.
#include "filter/flt_tga.h"
#include "import/read_exact.h"

namespace {
constexpr char kSignature[] = "TRUEVISION-XFILE";
}  // namespace

bool zk_FltTGA::ReadExact(void* buffer, std::uint32_t count) {
    return tga::ReadExact(*stream, buffer, count);
}

// Older files have no footer: their last 26 bytes are held all the same and
// play no further part.
bool zk_FltTGA::ProbeFooter() {
    stream->Seek(-tga::kFooterSize, ZK_SEEK_END, nullptr);
    if (ReadExact(&footer, sizeof footer)) {
        if (zk::strncmp(footer.signature, kSignature, tga::kSignatureCompareLength) != 0)
            return true;
        const std::uint32_t extensionOffset = tga::ExtensionOffset(footer);
        if (extensionOffset == 0) return true;
        // An offset past 2^31 cannot be reached: the seek fails, the stream
        // stays after the footer and the read below finds nothing.
        stream->Seek(static_cast<std::int32_t>(extensionOffset), ZK_SEEK_SET, nullptr);
        if (ReadExact(&extension, sizeof extension)) return true;
    }
    zk_Error("File read error");
    return false;
}

bool zk_FltTGA::ReadHeader() { return ReadExact(&header, sizeof header); }

bool zk_FltTGA::ReadFooterAndHeader(zk_Stream* source) {
    stream = source;
    if (!ProbeFooter()) return false;
    stream->Seek(0, ZK_SEEK_SET, nullptr);
    return ReadHeader();
}

// A seek that cannot be made means the file ends inside its image ID field or
// colour map: reading on from wherever the stream stands would take those
// bytes for pixels, so the skip reports it and the decoders stop.
bool zk_FltTGA::SkipIdAndColorMap(bool skipColorMap) {
    bool skipped = true;
    if (header.idLength != 0)
        skipped = ZK_SUCCEEDED(stream->Seek(header.idLength, ZK_SEEK_CUR, nullptr));
    const std::uint32_t colorMapLength = tga::ColorMapLength(header);
    if (skipped && skipColorMap && colorMapLength != 0) {
        // At most 32 x 65535 bytes: fits a 32-bit offset.
        const std::uint32_t colorMapBytes = tga::ColorMapEntryBytes(header) * colorMapLength;
        skipped = ZK_SUCCEEDED(
            stream->Seek(static_cast<std::int32_t>(colorMapBytes), ZK_SEEK_CUR, nullptr));
    }
    return skipped;
}
