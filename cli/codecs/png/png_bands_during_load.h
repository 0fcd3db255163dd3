// PNG bands compressed while a module's load still fills the image: the
// encoder's half of a conversion that loads and writes at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "basics/failure.h"
#include "budget/memory_budget.h"
#include "codecs/png/png_encoder.h"
#include "zk/image.h"
#include "zkcore/image.h"

namespace zkimg {

struct BandPlan;
struct Band;

// The bands of a PNG compressed while a load fills its image from the last
// row up. Set as the image's observer for the load, it plans the bands at
// Create as EncodePng would plan them and starts each, on threads of the
// encoding's budget, as soon as every row it reads (its own, the row above
// it and the rows whose filtered bytes prime it) is complete; the top band
// waits for the load's end. EncodePng, given it, takes the bands that match
// its own plan and makes the rest itself, so the file is the same byte for
// byte. A flip, a second Create or a row entered again drops every band
// (EncodePng then makes them all after the load), as does a failed load.
// Nothing is written here. Used on the thread that loads the image, which is
// the one that calls EncodePng afterwards.
class PngBandsDuringLoad final : public zk::ImageObserver {
public:
    // For `image`, with `encoding` as EncodePng will be given it; `pixels`
    // counts the image, and holds its bytes from Create on, as the encoder
    // would find them held.
    PngBandsDuringLoad(zk_Image& image, const PngEncoding& encoding, MemoryHold& pixels);
    // Stops the bands; every thread they took has ended.
    ~PngBandsDuringLoad();
    PngBandsDuringLoad(const PngBandsDuringLoad&) = delete;
    PngBandsDuringLoad& operator=(const PngBandsDuringLoad&) = delete;

    void BeforeCreate(std::int32_t format, std::int32_t width,
                      std::int32_t height) noexcept override;
    void RowEntered(std::int32_t row) noexcept override;
    void BeforeFlip() noexcept override;
    // The load returned: with `loaded`, the bands go on with every row;
    // otherwise they are dropped.
    void LoadEnded(bool loaded) noexcept;
    // Whether bands are being made (false once dropped, or when the image
    // is not written in bands).
    bool Active() const;
    // How many bands the image is cut into, and how many are made so far.
    std::size_t Bands() const;
    std::size_t BandsMade();

    // EncodePng's: whether its final plan for `image` at `level` is the
    // one the bands were made for; dropping them; band `index`, made by a
    // helper (waited for) or made here.
    bool Serves(const zk_Image& image, const BandPlan& plan, int level) const;
    void Drop();
    bool Take(std::size_t index, Band& band, Failure& failure);

private:
    struct Work;
    std::unique_ptr<Work> work_;
};

}  // namespace zkimg
