#include "codecs/filter_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "basics/error_collector.h"
#include "codecs/codec_files.h"
#include "output/write_behind_stream.h"
#include "zk/unknown.h"
#include "zkcore/file_stream.h"
#include "zkcore/memory_stream.h"

namespace zkimg {
namespace {

// The property set handed to a filter's ReadInfo: a plain host object, whose
// GetValue and SetValue keep the values the filter sets. It lives on its
// user's stack: a filter takes no reference on it beyond the call, so the
// last Release has nothing to free.
class PropertySet final : public jxUnknown {
public:
    PropertySet() = default;
    ~PropertySet() = default;
    void Destroy() override {}

    // The property as the signed 32-bit number whose bit pattern it holds;
    // nullopt when it was never set.
    std::optional<std::int32_t> SignedValue(std::uint32_t id) {
        zk_value value;
        if (ZK_FAILED(GetValue(id, value)) || value.GetKind() != zk_value::Kind::UInt32)
            return std::nullopt;
        return static_cast<std::int32_t>(value.GetUInt32());
    }
};

// What a filter's bare refusal means. Filters report most refusals through
// zk_Error in their own words; a few refuse by result code alone, and then
// the host is the only one that can say why. What a code means belongs to the
// filter that returned it, so explanations are kept per filter class, in this
// one table, and any filter not in it gets the generic words below. The host
// still knows no format: this table is a list of texts, not a decision.
struct KnownFilterRefusals {
    zk_GUID classId;
    // Load returned E_FAIL.
    const char* loadFailed;
    // Load returned E_NOTIMPL.
    const char* loadNotImplemented;
    // Save returned E_FAIL for an image wider or taller than this.
    std::int32_t largestSide;
    const char* formatName;
};

constexpr KnownFilterRefusals kKnownFilterRefusals[] = {
    // The TGA filter: it answers E_NOTIMPL for one depth alone, 16 bits a
    // pixel (with 0 or 1 attribute bits), which its ReadInfo does not report;
    // its header sizes are signed 16-bit numbers.
    {{0x4E5684E0, 0x4ECC, 0x46F2, {0xA1, 0x20, 0x8C, 0x40, 0x10, 0x77, 0x0D, 0xCA}},
     "the file's pixel depth, image descriptor or image type is not supported",
     "16-bit pixels are not supported",
     32767,
     "TGA"},
};

const KnownFilterRefusals* KnownRefusalsOf(const zk_GUID& classId) {
    for (const KnownFilterRefusals& known : kKnownFilterRefusals) {
        if (IsEqualGUID(known.classId, classId)) return &known;
    }
    return nullptr;
}

// What a refusal of Load means when the filter said nothing more.
std::vector<std::string> ExplainLoadRefusal(const zk_GUID& classId, HRESULT result,
                                            std::vector<std::string> messages) {
    if (!messages.empty()) return messages;
    const KnownFilterRefusals* known = KnownRefusalsOf(classId);
    if (result == E_NOTIMPL) {
        return {known != nullptr ? known->loadNotImplemented
                                 : "the filter does not decode this kind of image"};
    }
    if (result == E_FAIL) {
        return {known != nullptr ? known->loadFailed
                                 : "the filter does not support this file's layout"};
    }
    return messages;
}

std::vector<std::string> ExplainSaveRefusal(const zk_GUID& classId, HRESULT result,
                                            const zk_Image& image,
                                            std::vector<std::string> messages) {
    if (!messages.empty() || result != E_FAIL) return messages;
    const KnownFilterRefusals* known = KnownRefusalsOf(classId);
    if (known == nullptr) return {"the filter cannot write this image"};
    if (image.width > known->largestSide || image.height > known->largestSide) {
        const std::string side = std::to_string(known->largestSide);
        return {"the image is " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels; a " + known->formatName +
                " file holds at most " + side + " x " + side};
    }
    return messages;
}

class FilterCodec final : public Codec {
public:
    FilterCodec(const zk_GUID& classId, Ref<zk_Flt2d> filter)
        : classId_(classId), filter_(std::move(filter)) {}

    bool Recognises(zk_Stream& input) override {
        ImageSize size;
        Failure ignored;
        return ReadSize(input, size, ignored);
    }

    bool ReadSize(zk_Stream& input, ImageSize& size, Failure& failure) override {
        ErrorCollector collector;
        PropertySet properties;
        const HRESULT result = filter_->ReadInfo(&input, &properties, 0);
        if (ZK_FAILED(result)) {
            failure = {"cannot read the image information", result, collector.Take()};
            return false;
        }
        const auto width = properties.SignedValue(PROP_WIDTH);
        const auto height = properties.SignedValue(PROP_HEIGHT);
        if (!width || !height) {
            failure = {"cannot read the image information",
                       E_FAIL,
                       {"the filter reported no width or height"}};
            return false;
        }
        size = {*width, *height};
        return true;
    }

    Ref<zk_Image> Read(zk_Stream& input, Failure& failure) override {
        ErrorCollector collector;
        zk_Image* image = nullptr;  // null: the filter makes a new image
        const HRESULT result = filter_->Load(&input, &image, 0);
        // The image is ours from the moment Load hands it back, on failure too.
        Ref<zk_Image> owned(image);
        if (ZK_FAILED(result)) {
            failure = {"cannot load", result,
                       ExplainLoadRefusal(classId_, result, collector.Take())};
            return nullptr;
        }
        if (!owned) {
            failure = {"cannot load", E_FAIL, {"the filter reported success but gave no image"}};
            return nullptr;
        }
        return owned;
    }

    bool ReadsIntoHostImages() const override { return true; }

    // The filter's Load given the host's image, which it fills and keeps no
    // reference to.
    bool ReadInto(zk_Stream& input, zk_Image& image, Failure& failure) override {
        ErrorCollector collector;
        zk_Image* slot = &image;
        const HRESULT result = filter_->Load(&input, &slot, 0);
        if (slot != &image) {
            // A filter that made an image of its own anyway: it is ours to end.
            const Ref<zk_Image> other(slot);
            if (ZK_SUCCEEDED(result)) {
                failure = {"cannot load", E_FAIL, {"the filter did not load into the image given"}};
                return false;
            }
        }
        if (ZK_FAILED(result)) {
            failure = {"cannot load", result,
                       ExplainLoadRefusal(classId_, result, collector.Take())};
            return false;
        }
        return true;
    }

    bool Write(zk_Image& image, std::intptr_t handle, Failure& failure) override {
        // The module encodes while a thread of the stream's own writes.
        const Ref<WriteBehindStream> stream = WriteBehind(handle);
        if (!stream) {
            failure = {"cannot write", E_OUTOFMEMORY, {}};
            return false;
        }
        if (!Save(image, *stream, failure)) return false;
        ErrorCollector collector;
        if (!stream->Close()) {
            // The stream told the error sink why.
            std::vector<std::string> messages = collector.Take();
            if (messages.empty()) messages.push_back("the data did not reach the file whole");
            failure = {"cannot write", E_FAIL, std::move(messages)};
            return false;
        }
        return true;
    }

    bool WriteToMemory(zk_Image& image, std::vector<std::uint8_t>& bytes,
                       Failure& failure) override {
        const Ref<zk::MemoryStream> stream(zk::MemoryStream::New());
        if (!stream) {
            failure = {"cannot write", E_OUTOFMEMORY, {}};
            return false;
        }
        if (!Save(image, *stream, failure)) return false;
        bytes = stream->Bytes();
        return true;
    }

private:
    bool Save(zk_Image& image, zk_Stream& output, Failure& failure) {
        ErrorCollector collector;
        const HRESULT result = filter_->Save(&output, &image, 0);
        if (ZK_FAILED(result)) {
            failure = {"cannot save", result,
                       ExplainSaveRefusal(classId_, result, image, collector.Take())};
            return false;
        }
        return true;
    }

    zk_GUID classId_;
    Ref<zk_Flt2d> filter_;
};

}  // namespace

std::unique_ptr<Codec> NewFilterCodec(const FilterClass& filterClass, Failure& failure) {
    Ref<zk_Flt2d> filter = CreateFilter(filterClass, failure);
    if (!filter) return nullptr;
    return NewFilterCodec(filterClass.info.classId, std::move(filter));
}

std::unique_ptr<Codec> NewFilterCodec(const zk_GUID& classId, Ref<zk_Flt2d> filter) {
    return std::make_unique<FilterCodec>(classId, std::move(filter));
}

}  // namespace zkimg
