// A host byte stream. Counts, positions and lengths are 32-bit.
#pragma once

#include <cstdint>

#include "zk/unknown.h"

// Seek origins.
constexpr std::int32_t ZK_SEEK_SET = 0;
constexpr std::int32_t ZK_SEEK_CUR = 1;
constexpr std::int32_t ZK_SEEK_END = 2;

class ZK_CORE_API zk_Stream : public jxUnknown {
public:
    HRESULT QueryInterface(const zk_GUID& id, void** object) override;
    bool IsTypeOf(const zk_GUID& id) override;

    // Reads up to `count` bytes. S_OK when all arrived, S_FALSE when the
    // stream ended first, a failure code when the stream failed; `got` (may
    // be null) receives the count delivered in every case.
    virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* got) = 0;
    // Writes `count` bytes; a negative result means failure. `written` may be null.
    virtual HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) = 0;
    // Moves to `offset` from `origin`. A target outside 0..GetSize() fails
    // and leaves the position alone. `position` (may be null) gets the new position.
    virtual HRESULT Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) = 0;
    virtual std::int32_t Tell() = 0;
    virtual std::int32_t GetSize() = 0;

protected:
    ~zk_Stream() = default;
};
