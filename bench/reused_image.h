// ReusedImage: a host image for the benchmarks that keeps its storage when
// Create asks again for the format and size it already has. Load re-creates
// the image it fills, and the core's image allocates fresh zeroed rows each
// time; with this one, a run measures decoding only.
#pragma once

#include <cstdint>
#include <vector>

#include "zk/image.h"

namespace bench {

class ReusedImage final : public zk_Image {
public:
    // Reference count 1; Release ends it. Null when no memory can be had.
    static ReusedImage* New();

    // A new format or size gets zeroed storage; the same one keeps the rows
    // as the last load left them (a successful load writes every pixel).
    HRESULT Create(std::int32_t newFormat, std::int32_t newWidth, std::int32_t newHeight) override;
    std::uint8_t* GetRow(std::int32_t row) override;
    HRESULT FlipVertical() override;
    // Not needed by Load; refused.
    HRESULT GetRowAs(std::int32_t row, std::int32_t rowFormat, void* buffer,
                     std::uint32_t count) override;
    void Destroy() override;

private:
    ReusedImage() = default;
    ~ReusedImage() = default;
    std::vector<std::uint8_t> pixelStore_;
    std::vector<std::uint8_t> paletteStore_;
};

}  // namespace bench
