// TgaFilter: a filter object made by the module's factory and released at
// scope end, for tests that drive the filter's operations.
//
//   test::TgaFilter filter;
//   EXPECT_EQ(filter->Load(&stream, &slot, 0), S_OK);
#pragma once

#include "filter/flt_tga.h"

namespace test {

class TgaFilter {
public:
    TgaFilter();
    ~TgaFilter();
    TgaFilter(const TgaFilter&) = delete;
    TgaFilter& operator=(const TgaFilter&) = delete;

    zk_FltTGA& operator*() const { return *filter_; }
    zk_FltTGA* operator->() const { return filter_; }
    zk_FltTGA* get() const { return filter_; }

private:
    zk_FltTGA* filter_ = nullptr;
};

}  // namespace test
