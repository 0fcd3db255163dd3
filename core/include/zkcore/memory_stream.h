// A stream in memory: growable and owned, or over a caller's buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "zk/stream.h"

namespace zk {

class ZK_CORE_API MemoryStream final : public zk_Stream {
public:
    // An empty growable stream, reference count 1. Destroy frees it.
    static MemoryStream* New();
    // A read-only stream over `size` bytes of the caller's, which must outlive it.
    static MemoryStream* CreateOver(const void* data, std::uint32_t size);
    // A growable stream holding a copy of `bytes`.
    static MemoryStream* CreateFrom(const std::vector<std::uint8_t>& bytes);

    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* got) override;
    HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
    HRESULT Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) override;
    std::int32_t Tell() override;
    std::int32_t GetSize() override;
    void Destroy() override;

    // The whole content.
    const std::uint8_t* Data() const;
    std::vector<std::uint8_t> Bytes() const;

private:
    MemoryStream() = default;
    ~MemoryStream() = default;
    std::vector<std::uint8_t> owned_;
    const std::uint8_t* borrowed_ = nullptr;
    std::uint32_t borrowedSize_ = 0;
    bool readOnly_ = false;
    std::uint32_t position_ = 0;
};

}  // namespace zk
