// The codec of a module's filter class: its ReadInfo, Load and Save, with
// what the module reports along the way.
#pragma once

#include <memory>

#include "codecs/codec.h"
#include "modules/module_catalog.h"
#include "zk/filter.h"

namespace zkimg {

// Makes the class's filter object: null with `failure` set when the module
// refuses.
std::unique_ptr<Codec> NewFilterCodec(const FilterClass& filterClass, Failure& failure);
// The codec of a filter object made already; `classId` chooses how a bare
// result code is explained.
std::unique_ptr<Codec> NewFilterCodec(const zk_GUID& classId, Ref<zk_Flt2d> filter);

}  // namespace zkimg
