// PacketReader: a buffered forward reader over a stream, for the run-length
// decoders, which take the image data one header byte and one pixel value at
// a time. The stream is called once per buffer-full, however small the reads.
//
// A plain record that the caller provides and Open initialises in place;
// Open and Close do the work of a constructor and a destructor. Calling order:
// Open, any number of ReadBytes and TakeBuffered, Close exactly once on every
// path. Once ReadBytes has returned false the caller reads no more.
#pragma once

#include <cstdint>
#include <cstring>

#include "zk/stream.h"

namespace tga {

constexpr std::int32_t kPacketReaderCapacity = 0x10000;
constexpr std::int32_t kUpToEndOfStream = -1;

struct PacketReader {
    zk_Stream* stream;       // referenced from the end of Open until Close
    std::int32_t remaining;  // bytes the reader may still request; never grows
    std::int32_t capacity;   // buffer size, and the most one fill requests
    std::uint8_t* buffer;    // capacity bytes from jxAlloc, or null
    std::uint8_t* cursor;    // next byte to hand out
    std::int32_t available;  // bytes from cursor on that the stream delivered
    bool atEnd;              // a fill found nothing left to request
    // A fill came back short (or there is no buffer): the stream has nothing
    // more to give where this reader stands, so no further fill is tried.
    bool streamCameShort;

    // `limit`: the most bytes to request in all; negative for everything from
    // the stream's position to its end. `capacity` greater than 0.
    PacketReader& Open(zk_Stream* source, std::int32_t limit, std::int32_t bufferCapacity);
    // True when all `count` bytes were copied to `dest`. Never hands out a
    // byte the stream did not deliver.
    bool ReadBytes(void* dest, std::int32_t count) {
        if (count > 0 && count <= available) {  // the common case: one packet byte or pixel
            // Bytes are available only after a fill has pointed the cursor
            // into the buffer, which the analyzer cannot follow.
            // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker)
            std::memcpy(dest, cursor, static_cast<std::size_t>(count));
            cursor += count;
            available -= count;
            return true;
        }
        return ReadAcrossFills(dest, count);
    }
    // The bytes not yet handed out, where they lie in the buffer (`available`
    // of them); TakeBuffered hands them out.
    const std::uint8_t* Buffered() const { return cursor; }
    // The next `count` bytes where they lie in the buffer, handed out as
    // ReadBytes would hand them out, when the buffer already holds them all;
    // null otherwise, and nothing is taken.
    const std::uint8_t* TakeBuffered(std::int32_t count) {
        if (count > available) return nullptr;
        const std::uint8_t* bytes = cursor;
        cursor += count;
        available -= count;
        return bytes;
    }
    void Close();
    // Refills an empty buffer: true when the stream delivered every byte requested.
    bool Fill();

private:
    bool ReadAcrossFills(void* dest, std::int32_t count);
};

}  // namespace tga
