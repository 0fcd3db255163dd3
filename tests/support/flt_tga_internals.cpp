/*
 * Lets tests drive a filter's private steps: Attach wires in a stream and image before the header
 * is read, and TgaFilter owns a factory-made object.
 */
#include "flt_tga_internals.h"

#include <stdexcept>

#include "module/factory.h"

bool FltTgaInternals::Attach(zk_FltTGA& filter, zk_Stream& stream, zk_Image* image) {
    filter.stream = &stream;
    filter.image = image;
    stream.Seek(0, ZK_SEEK_SET, nullptr);
    return filter.ReadHeader();
}

namespace test {

TgaFilter::TgaFilter() {
    void* object = nullptr;
    tga::CreateFltTGA(CLSID_FltTGA, &object);
    // Throwing here skips the destructor, so Release is never called on null.
    if (object == nullptr) throw std::runtime_error("the factory gave no filter");
    filter_ = static_cast<zk_FltTGA*>(object);
}

TgaFilter::~TgaFilter() { filter_->Release(); }

}  // namespace test
