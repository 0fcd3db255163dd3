// PacketReader: Open, Fill, ReadBytes across buffer-fulls, Close.
#include "import/packet_reader.h"

#include <algorithm>

#include "zk/api.h"

namespace tga {

PacketReader& PacketReader::Open(zk_Stream* source, std::int32_t limit,
                                 std::int32_t bufferCapacity) {
    *this = PacketReader{};
    stream = source;
    capacity = std::max(bufferCapacity, std::int32_t{0});
    remaining = limit;
    if (limit < 0) {
        // GetSize first, then Tell: the bytes from here to the end; none
        // when the stream stands beyond its end.
        const std::int64_t size = stream->GetSize();
        const std::int64_t position = stream->Tell();
        remaining =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(size - position, 0, INT32_MAX));
    }
    if (capacity > 0)
        buffer = static_cast<std::uint8_t*>(jxAlloc(static_cast<std::size_t>(capacity)));
    // Without a buffer nothing can be handed out: every fill fails.
    if (buffer == nullptr) streamCameShort = true;
    Fill();  // a short first fill surfaces at the first ReadBytes that needs a missing byte
    stream->AddRef();
    return *this;
}

bool PacketReader::Fill() {
    const std::int32_t request = std::min(remaining, capacity);
    if (request <= 0 || streamCameShort) {
        atEnd = true;
        return false;
    }
    // Only the delivered count decides, not the result code.
    std::uint32_t delivered = 0;
    stream->Read(buffer, static_cast<std::uint32_t>(request), &delivered);
    remaining -= request;
    cursor = buffer;
    const bool whole = delivered == static_cast<std::uint32_t>(request);
    // Only what the stream put into the buffer is handed out.
    available = static_cast<std::int32_t>(
        std::min<std::uint32_t>(delivered, static_cast<std::uint32_t>(request)));
    if (!whole) streamCameShort = true;
    return whole;
}

bool PacketReader::ReadAcrossFills(void* dest, std::int32_t count) {
    if (count <= 0) return count == 0;
    auto* out = static_cast<std::uint8_t*>(dest);
    for (bool filled = true;; filled = Fill()) {
        // What a short fill did deliver is copied too, as at the end of the
        // data; the read fails all the same.
        const std::int32_t take = std::min(count, available);
        if (take != 0) {
            std::memcpy(out, cursor, static_cast<std::size_t>(take));
            cursor += take;
            out += take;
            available -= take;
            count -= take;
        }
        if (!filled) return false;
        if (count == 0) return true;
    }
}

void PacketReader::Close() {
    if (stream != nullptr) stream->Release();
    if (buffer != nullptr) jxFree(buffer);
    stream = nullptr;
    buffer = nullptr;
    cursor = nullptr;
    available = 0;
}

}  // namespace tga
