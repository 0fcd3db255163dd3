// ExportFakeImage: claimed sizes, stored rows only where they make sense.
#include "export_fake_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace test {

ExportFakeImage::ExportFakeImage(std::int32_t claimedFormat, std::int32_t claimedWidth,
                                 std::int32_t claimedHeight) {
    format = claimedFormat;
    width = claimedWidth;
    height = claimedHeight;
    const std::int32_t bytesPerPixel = BytesPerPixel(claimedFormat);
    // A size of zero or less, or a format without a positive BytesPerPixel, leaves storage_ empty,
    // and Stored then refuses each row.
    if (claimedWidth > 0 && claimedHeight > 0 && bytesPerPixel > 0) {
        // Rows follow each other without padding: width 2 at 3 bytes per pixel gives a stride of
        // 6, and 3 rows take 18 bytes.
        stride = claimedWidth * bytesPerPixel;
        const auto rowBytes = static_cast<std::size_t>(stride);
        storage_.resize(rowBytes * static_cast<std::size_t>(claimedHeight));
        for (std::int32_t r = 0; r < claimedHeight; ++r) {
            std::fill_n(storage_.begin() +
                            static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * rowBytes),
                        rowBytes, static_cast<std::uint8_t>(r + 1));
        }
        pixels = storage_.data();
    } else {
        pixels = &placeholder_;
    }
}

bool ExportFakeImage::Stored(std::int32_t row) const {
    return !storage_.empty() && row >= 0 && row < height && nullRows_.count(row) == 0;
}

std::uint8_t* ExportFakeImage::GetRow(std::int32_t row) {
    // Noted before the check, so a refused row shows in RowsAsked too.
    rowsAsked_.push_back(row);
    if (!Stored(row)) return nullptr;
    return storage_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride);
}

HRESULT ExportFakeImage::GetRowAs(std::int32_t row, std::int32_t toFormat, void* buffer,
                                  std::uint32_t count) {
    rowsAsked_.push_back(row);
    rowAsCalls_.push_back({row, toFormat, count});
    // The call was recorded just above, so numbering begins at 1. A scripted failure wins over the
    // checks of row and buffer.
    const auto failure = rowAsFailures_.find(static_cast<int>(rowAsCalls_.size()));
    if (failure != rowAsFailures_.end()) return failure->second;
    if (!Stored(row) || buffer == nullptr) return E_INVALIDARG;
    // The cap is width * 3 whatever toFormat says: at width 2, a count of 10 writes 6 bytes and
    // leaves the other 4 untouched.
    const std::size_t rowAsBgr = static_cast<std::size_t>(width) * 3;
    std::memset(buffer, row + 1, std::min<std::size_t>(count, rowAsBgr));
    return S_OK;
}

}  // namespace test
