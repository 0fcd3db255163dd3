/*
 * Runs one filter call per function over a freshly opened file stream and turns what comes back
 * into a result or a filled Failure. The three entry points share one path: open the stream, put
 * an ErrorCollector in place, call the filter, check its result code and then what it delivered.
 * Messages gathered during the call go into the Failure; for Load and Save an explanation made
 * here can fill in when the filter gave a code and no text.
 */
#include "filter_io.h"

#include <cstdint>
#include <string>

#include "error_collector.h"
#include "property_set.h"
#include "zkcore/file_stream.h"

namespace zkimg {
namespace {

// A failed open for reading carries ZK_E_FILEREAD, one for writing plain E_FAIL. The text is the
// stream's own error; if that is empty, "a.tga" gives "cannot open a.tga".
Ref<zk::FileStream> OpenStream(const std::string& path, zk::FileStream::Mode mode, const char* what,
                               Failure& failure) {
    std::string error;
    Ref<zk::FileStream> stream(zk::FileStream::Open(path, mode, error));
    if (!stream) {
        const HRESULT code = mode == zk::FileStream::Mode::Read ? ZK_E_FILEREAD : E_FAIL;
        failure = {what, code, {error.empty() ? "cannot open " + path : error}};
    }
    return stream;
}

// What a refusal of Load means when the filter said nothing more.
std::vector<std::string> ExplainLoadRefusal(HRESULT result, std::vector<std::string> messages) {
    // The filter's own messages win over the guesses below. Any code other than the two tested
    // returns the empty list, and the error line then falls back on the code's own message.
    if (!messages.empty()) return messages;
    if (result == E_NOTIMPL) return {"the filter does not decode this kind of image"};
    if (result == E_FAIL)
        return {"the file's pixel depth, image descriptor or image type is not supported"};
    return messages;
}

// TGA sizes are signed 16-bit numbers; the filter refuses larger images by code alone.
constexpr std::int32_t kLargestTgaSide = 32767;

std::vector<std::string> ExplainSaveRefusal(HRESULT result, const zk_Image& image,
                                            std::vector<std::string> messages) {
    // E_FAIL alone does not tell the cause, so the sides are checked: 40000 x 100 gets the size
    // explanation, while 32767 x 32767 is within the limit and returns no messages.
    if (!messages.empty() || result != E_FAIL) return messages;
    if (image.width > kLargestTgaSide || image.height > kLargestTgaSide) {
        return {"the image is " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels; a TGA file holds at most " +
                std::to_string(kLargestTgaSide) + " x " + std::to_string(kLargestTgaSide)};
    }
    return messages;
}

}  // namespace

bool ReadInfoThroughFilter(zk_Flt2d& filter, const std::string& path, ImageSize& size,
                           Failure& failure) {
    const Ref<zk::FileStream> stream =
        OpenStream(path, zk::FileStream::Mode::Read, "cannot read the image information", failure);
    if (!stream) return false;
    ErrorCollector collector;
    PropertySet properties;
    const HRESULT result = filter.ReadInfo(stream.get(), &properties, 0);
    if (ZK_FAILED(result)) {
        failure = {"cannot read the image information", result, collector.Take()};
        return false;
    }
    const auto width = properties.SignedValue(PROP_WIDTH);
    const auto height = properties.SignedValue(PROP_HEIGHT);
    // A success code is not enough: both values must be there, or `size` is left as the caller had
    // it.
    if (!width || !height) {
        failure = {"cannot read the image information",
                   E_FAIL,
                   {"the filter reported no width or height"}};
        return false;
    }
    size = {*width, *height};
    return true;
}

Ref<zk_Image> LoadThroughFilter(zk_Flt2d& filter, const std::string& path, Failure& failure) {
    const Ref<zk::FileStream> stream =
        OpenStream(path, zk::FileStream::Mode::Read, "cannot load", failure);
    if (!stream) return nullptr;
    ErrorCollector collector;
    zk_Image* image = nullptr;  // null: the filter makes a new image
    const HRESULT result = filter.Load(stream.get(), &image, 0);
    // The image is ours from the moment Load hands it back, on failure too.
    Ref<zk_Image> owned(image);
    if (ZK_FAILED(result)) {
        failure = {"cannot load", result, ExplainLoadRefusal(result, collector.Take())};
        return nullptr;
    }
    if (!owned) {
        failure = {"cannot load", E_FAIL, {"the filter reported success but gave no image"}};
        return nullptr;
    }
    return owned;
}

bool SaveThroughFilter(zk_Flt2d& filter, zk_Image& image, const std::string& path,
                       Failure& failure) {
    const Ref<zk::FileStream> stream =
        OpenStream(path, zk::FileStream::Mode::Write, "cannot write", failure);
    if (!stream) return false;
    ErrorCollector collector;
    const HRESULT result = filter.Save(stream.get(), &image, 0);
    if (ZK_FAILED(result)) {
        failure = {"cannot save", result, ExplainSaveRefusal(result, image, collector.Take())};
        return false;
    }
    // A good result from Save does not prove that the data reached the file. Buffered bytes may
    // fail to be written only at the close, so its result decides too.
    if (!stream->Close()) {
        failure = {"cannot write", E_FAIL, {"the data did not reach " + path + " whole"}};
        return false;
    }
    return true;
}

}  // namespace zkimg
