// A stream in memory: growable and owned, or over a caller's buffer.
#pragma once

#include <cstddef>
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
    // A growable stream holding a copy of `size` bytes at `data`.
    static MemoryStream* CreateFrom(const void* data, std::size_t size);
    static MemoryStream* CreateFrom(const std::vector<std::uint8_t>& bytes) {
        return CreateFrom(bytes.data(), bytes.size());
    }

    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* got) override;
    HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
    HRESULT Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) override;
    std::int32_t Tell() override;
    std::int32_t GetSize() override;
    void Destroy() override;

    // The whole content: Size() bytes at Data() (null when empty and growable).
    const std::uint8_t* Data() const;
    std::uint32_t Size() const;
    std::vector<std::uint8_t> Bytes() const {
        const std::uint8_t* data = Data();
        return data != nullptr ? std::vector<std::uint8_t>(data, data + Size())
                               : std::vector<std::uint8_t>();
    }

private:
    MemoryStream() = default;
    ~MemoryStream();
    // Room for at least `size` bytes of owned content; false when none can be had.
    bool Reserve(std::uint32_t size);

    std::uint8_t* owned_ = nullptr;
    std::uint32_t ownedSize_ = 0;
    std::uint32_t ownedCapacity_ = 0;
    const std::uint8_t* borrowed_ = nullptr;
    std::uint32_t borrowedSize_ = 0;
    bool readOnly_ = false;
    std::uint32_t position_ = 0;
};

}  // namespace zk
