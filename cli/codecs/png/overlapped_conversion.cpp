/*
 * Loads an image while helpers already compress the bands of its PNG, then hands those bands to
 * the encoder when the same image is written. Read attaches the bands to a fresh host image as its
 * observer before the reader fills it, and WriteTo picks them up. The codec keeps its own
 * reference to that image until the next Read, a failed load or its destruction.
 */
#include "codecs/png/overlapped_conversion.h"

#include <optional>

#include "codecs/codec_files.h"
#include "zkcore/image.h"

#ifndef _WIN32
#include "codecs/png/png_bands_during_load.h"
#endif

namespace zkimg {

#ifndef _WIN32
namespace {

class OverlappedPngConversion final : public FileWritingCodec {
public:
    OverlappedPngConversion(Codec& reader, const CodecSettings& settings, MemoryHold& pixels)
        : reader_(reader), pixels_(pixels) {
        encoding_.level = settings.pngLevel;
        encoding_.threads = settings.threads;
        encoding_.memory = settings.memory;
    }

    // The bands end before the image is let go.
    ~OverlappedPngConversion() override { EndBands(); }

    bool Recognises(zk_Stream& input) override { return reader_.Recognises(input); }

    bool ReadSize(zk_Stream& input, ImageSize& size, Failure& failure) override {
        return reader_.ReadSize(input, size, failure);
    }

    Ref<zk_Image> Read(zk_Stream& input, Failure& failure) override {
        // An earlier image's bands must end first, since emplacing new ones over them would leave
        // the old image with a dangling observer.
        EndBands();
        Ref<zk_Image> image(zk::Image::New());
        if (!image) {
            failure = {"cannot load", E_OUTOFMEMORY, {}};
            return nullptr;
        }
        auto& host = static_cast<zk::Image&>(*image);
        bands_.emplace(host, encoding_, pixels_);
        // The observer must be in place before ReadInto starts, or rows finished early would go
        // unnoticed.
        host.SetObserver(&*bands_);
        image->AddRef();  // the bands' image while they live
        image_.reset(image.get());
        const bool loaded = reader_.ReadInto(input, host, failure);
        // The bands are told of a failed load too, before EndBands takes them down.
        bands_->LoadEnded(loaded);
        if (!loaded) {
            EndBands();
            return nullptr;
        }
        return image;
    }

protected:
    bool WriteTo(zk_Image& image, std::FILE* file, Failure& failure) override {
        PngEncoding encoding = encoding_;
        // Only the image these bands were made from may use them; another is encoded from scratch.
        // Comparing addresses is enough because image_ keeps the loaded image alive, so its
        // address cannot be reused.
        if (bands_ && &image == image_.get()) encoding.early = &*bands_;
        return EncodePng(image, file, encoding, failure);
    }

private:
    void EndBands() {
        bands_.reset();  // joins the helpers, which read the image
        if (image_) static_cast<zk::Image&>(*image_).SetObserver(nullptr);
        image_.reset();
    }

    Codec& reader_;
    MemoryHold& pixels_;
    PngEncoding encoding_;
    Ref<zk_Image> image_;
    std::optional<PngBandsDuringLoad> bands_;
};

}  // namespace
#endif

std::unique_ptr<Codec> NewOverlappedPngConversion(Codec& reader, const CodecSettings& settings,
                                                  MemoryHold& pixels) {
#ifndef _WIN32
    if (!reader.ReadsIntoHostImages()) return nullptr;
    return std::make_unique<OverlappedPngConversion>(reader, settings, pixels);
#else
    (void)reader;
    (void)settings;
    (void)pixels;
    return nullptr;
#endif
}

}  // namespace zkimg
