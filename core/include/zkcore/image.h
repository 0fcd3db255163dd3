// The host's own image, and the byte limit on what it allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zk/image.h"

namespace zk {

inline constexpr std::uint64_t kDefaultImageByteLimit = std::uint64_t{1} << 30;  // 1 GiB

// The most bytes of pixels one image may hold (width x height x bytes per
// pixel); exactly the limit is allowed. For the whole process.
ZK_CORE_API void SetImageByteLimit(std::uint64_t bytes);
ZK_CORE_API std::uint64_t ImageByteLimit();

// S_OK when an image of `format` and this size may be made; otherwise
// E_INVALIDARG, with the rule that refused it told to the error sink, as
// Image::Create would. For readers that learn a size before they allocate
// anything for it.
ZK_CORE_API HRESULT CheckImageSize(std::int32_t format, std::int32_t width, std::int32_t height);

// What a host may learn of a load into its own image while the load runs,
// told by the image on the thread that makes each call. It is the host's
// alone: a module sees only the image's operations, which do not change.
// Nothing told here may throw.
class ZK_CORE_API ImageObserver {
public:
    // Create is about to give the image this format and size: nothing of the
    // image has changed yet, and it may still fail.
    virtual void BeforeCreate(std::int32_t format, std::int32_t width,
                              std::int32_t height) noexcept = 0;
    // GetRow was called for `row`, a row inside the image, by whichever
    // thread calls it; told before the row's address is handed back.
    virtual void RowEntered(std::int32_t row) noexcept = 0;
    // FlipVertical is about to reverse the rows: none has moved yet.
    virtual void BeforeFlip() noexcept = 0;

protected:
    ~ImageObserver() = default;
};

class ZK_CORE_API Image final : public zk_Image {
public:
    // An image without storage (format 0, size 0 x 0), reference count 1.
    static Image* New();

    // Refuses unknown formats, a width or height of 0 or less, and images
    // over the byte limit with E_INVALIDARG, telling the error sink which
    // rule refused them; E_OUTOFMEMORY when the rows cannot be had.
    // New rows are zeroed. Called again with the format and size the image
    // already has, it keeps its rows and their pixels as they are, without
    // allocating; an Indexed8 palette is zeroed again all the same.
    HRESULT Create(std::int32_t format, std::int32_t width, std::int32_t height) override;
    std::uint8_t* GetRow(std::int32_t row) override;
    HRESULT FlipVertical() override;
    // Every pair of formats: grey and palette to BGR and BGRA (alpha 255),
    // BGRA to BGR by dropping alpha, colour to grey by luminance
    // (0.299 R + 0.587 G + 0.114 B, rounded), the same format as a copy.
    // Nothing converts to Indexed8 but Indexed8 (E_NOTIMPL).
    HRESULT GetRowAs(std::int32_t row, std::int32_t format, void* buffer,
                     std::uint32_t count) override;
    void Destroy() override;

    // Tells `observer` (null: no one) of every Create, GetRow and
    // FlipVertical from now on. Set while no other thread uses the image;
    // the observer must outlive its time here.
    void SetObserver(ImageObserver* observer) { observer_ = observer; }

private:
    Image() = default;
    ~Image();
    std::size_t pixelBlockBytes_ = 0;  // what `pixels` was taken with
    ImageObserver* observer_ = nullptr;
};

}  // namespace zk
