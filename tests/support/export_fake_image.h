// ExportFakeImage: an image that claims whatever format and size the test
// gives it, with scripted GetRow and GetRowAs answers, for the writers'
// refusals and failure paths.
//
//   test::ExportFakeImage image(Gray8, 2, 3);  // rows of 2 grey bytes, 3 rows
//   image.FailGetRowAsAt(2, E_NOTIMPL);        // the 2nd GetRowAs fails
//   filter->Save(&stream, &image, 0);
//   EXPECT_EQ(image.RowsAsked(), ...);
//
// Rows are stored only for a positive width and height (each byte of row r
// is r + 1); `pixels` is never null, so the image always passes as one with
// storage, even at sizes the host's image refuses (0, negative, 40000).
// GetRow gives null outside the stored rows and for rows marked with
// NullRowAt. GetRowAs fills `count` bytes with the row's byte (never more
// than the row holds in Bgr24) and answers S_OK, unless scripted to fail.
// Create is refused. The image lives on the test's stack; Destroy records.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "zk/image.h"

namespace test {

struct GetRowAsCall {
    std::int32_t row;
    std::int32_t format;
    std::uint32_t count;
    bool operator==(const GetRowAsCall&) const = default;
};

class ExportFakeImage final : public zk_Image {
public:
    ExportFakeImage(std::int32_t claimedFormat, std::int32_t claimedWidth,
                    std::int32_t claimedHeight);
    ~ExportFakeImage() = default;

    void NullRowAt(std::int32_t row) { nullRows_.insert(row); }
    void FailGetRowAsAt(int call, HRESULT result) { rowAsFailures_[call] = result; }

    // Every row passed to GetRow and GetRowAs, in call order.
    const std::vector<std::int32_t>& RowsAsked() const { return rowsAsked_; }
    const std::vector<GetRowAsCall>& GetRowAsCalls() const { return rowAsCalls_; }

    HRESULT Create(std::int32_t, std::int32_t, std::int32_t) override { return E_NOTIMPL; }
    std::uint8_t* GetRow(std::int32_t row) override;
    HRESULT FlipVertical() override { return E_NOTIMPL; }
    HRESULT GetRowAs(std::int32_t row, std::int32_t toFormat, void* buffer,
                     std::uint32_t count) override;
    void Destroy() override {}

private:
    bool Stored(std::int32_t row) const;

    std::vector<std::uint8_t> storage_;
    std::uint8_t placeholder_ = 0;
    std::set<std::int32_t> nullRows_;
    std::map<int, HRESULT> rowAsFailures_;
    std::vector<std::int32_t> rowsAsked_;
    std::vector<GetRowAsCall> rowAsCalls_;
};

}  // namespace test
