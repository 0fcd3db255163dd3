// NewFilter: a filter object made the way a host makes one, by the factory in
// the class record an entry point gives for EP_CLASSINFO. Host headers
// only, so that the suites which see the module only as a built file can
// use it too.
//
//   zk_Flt2d* filter = test::NewFilter(entry, kFltTga);
//   ASSERT_NE(filter, nullptr);
#pragma once

#include "zk/filter.h"
#include "zk/module.h"

namespace test {

// A new filter of class `classId` from the first class record of `entry`,
// which the caller releases; null when the record or the factory refuses.
zk_Flt2d* NewFilter(zk_EntryPoint entry, const zk_GUID& classId);

}  // namespace test
