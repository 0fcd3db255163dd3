/*
 * Registers the static Make for CLSID_Image for as long as an object lives. Make is given no
 * object, so it reaches the living one's settings and counters through `current`.
 */
#include "recording_image_factory.h"

#include <stdexcept>

#include "zkcore/registry.h"

namespace test {
namespace {
RecordingImageFactory* current = nullptr;
}  // namespace

RecordingImageFactory::RecordingImageFactory() {
    if (current != nullptr) throw std::logic_error("one RecordingImageFactory at a time");
    current = this;
    zk::RegisterFactory(CLSID_Image, &Make);
}

RecordingImageFactory::~RecordingImageFactory() {
    zk::UnregisterFactory(CLSID_Image, &Make);
    current = nullptr;
}

HRESULT RecordingImageFactory::Make(const zk_GUID&, void** object) {
    *object = nullptr;
    // A refused call leaves lastMade_ and made_ as they were.
    if (current->makeNothing_) return E_OUTOFMEMORY;
    RecordingImage* image = RecordingImage::New();
    image->FailCreateWith(current->createFailure_);
    current->lastMade_ = image;
    ++current->made_;
    *object = static_cast<zk_Image*>(image);
    return S_OK;
}

}  // namespace test
