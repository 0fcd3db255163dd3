// The fixed records of a TGA file, in file order of use: footer, header, the
// skip to the image data; and ReadInfo, which reads no further.
#include "import/records.h"

#include "zk/filter.h"

namespace tga {

bool ReadExact(zk_Stream& stream, void* buffer, std::uint32_t count) {
    std::uint32_t delivered = 0;
    const HRESULT result = stream.Read(buffer, count, &delivered);
    return ZK_SUCCEEDED(result) && delivered == count;
}

// Older files have no footer: their last 26 bytes are held all the same and
// play no further part.
bool ProbeFooter(ReadingState& state) {
    zk_Stream& stream = *state.stream;
    stream.Seek(-kFooterSize, ZK_SEEK_END, nullptr);
    if (ReadExact(stream, &state.footer, sizeof state.footer)) {
        if (zk::strncmp(state.footer.signature, kFooterSignature, kSignatureCompareLength) != 0)
            return true;
        const std::uint32_t extensionOffset = ExtensionOffset(state.footer);
        if (extensionOffset == 0) return true;
        // An offset past 2^31 cannot be reached: the seek fails, the stream
        // stays after the footer and the read below finds nothing.
        stream.Seek(static_cast<std::int32_t>(extensionOffset), ZK_SEEK_SET, nullptr);
        if (ReadExact(stream, &state.extension, sizeof state.extension)) return true;
    }
    zk_Error("File read error");
    return false;
}

bool ReadHeader(ReadingState& state) {
    return ReadExact(*state.stream, &state.header, sizeof state.header);
}

bool ReadFooterAndHeader(ReadingState& state, zk_Stream* source) {
    state.stream = source;
    if (!ProbeFooter(state)) return false;
    state.stream->Seek(0, ZK_SEEK_SET, nullptr);
    return ReadHeader(state);
}

// A seek that cannot be made means the file ends inside its image ID field or
// colour map: reading on from wherever the stream stands would take those
// bytes for pixels, so the skip reports it and the decoders stop.
bool SkipIdAndColorMap(ReadingState& state, bool skipColorMap) {
    const TgaHeader& header = state.header;
    bool skipped = true;
    if (header.idLength != 0)
        skipped = ZK_SUCCEEDED(state.stream->Seek(header.idLength, ZK_SEEK_CUR, nullptr));
    const std::uint32_t colorMapLength = ColorMapLength(header);
    if (skipped && skipColorMap && colorMapLength != 0) {
        // At most 32 x 65535 bytes: fits a 32-bit offset.
        const std::uint32_t colorMapBytes = ColorMapEntryBytes(header) * colorMapLength;
        skipped = ZK_SUCCEEDED(
            state.stream->Seek(static_cast<std::int32_t>(colorMapBytes), ZK_SEEK_CUR, nullptr));
    }
    return skipped;
}

namespace {

void SetNumber(jxUnknown& properties, std::uint32_t id, std::int32_t number) {
    zk_value value;
    value.Init(static_cast<std::uint32_t>(number));  // -1 arrives as 0xFFFFFFFF
    properties.SetValue(id, value);
}

}  // namespace

HRESULT ReadInfo(ReadingState& state, zk_Stream* source, jxUnknown& properties) {
    if (!ReadFooterAndHeader(state, source)) return ZK_E_FILEREAD;
    // Nothing in the header is validated here: a file this module cannot
    // decode still has a size.
    SetNumber(properties, PROP_WIDTH, Width(state.header));
    SetNumber(properties, PROP_HEIGHT, Height(state.header));
    return S_OK;
}

}  // namespace tga
