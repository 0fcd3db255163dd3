/*
 * Takes one filter from the module's factory in the constructor and gives its reference back in
 * the destructor.
 */
#include "support/tga_filter.h"

#include <stdexcept>

#include "module/factory.h"

namespace test {

TgaFilter::TgaFilter() {
    void* object = nullptr;
    tga::CreateFltTGA(CLSID_FltTGA, &object);
    if (object == nullptr) throw std::runtime_error("the factory gave no filter");
    filter_ = static_cast<zk_FltTGA*>(object);
}

TgaFilter::~TgaFilter() { filter_->Release(); }

}  // namespace test
