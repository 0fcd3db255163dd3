// FakeFilter: a filter of the host interface with no module behind it. Every
// Load, Save and ReadInfo answers one result code, and nothing else does
// anything; for tests of what a host does with a filter's answers, and of the
// answers the interface's base gives. Made on the stack: Destroy frees nothing.
//
//   test::FakeFilter filter(E_FAIL);
//   EXPECT_FALSE(zkimg::LoadThroughFilter(filter, classId, path, failure));
#pragma once

#include "zk/filter.h"

namespace test {

class FakeFilter final : public zk_Flt2d {
public:
    explicit FakeFilter(HRESULT answer = E_NOTIMPL) : answer_(answer) {}
    ~FakeFilter() = default;

    void Destroy() override {}
    std::int32_t GetFlags() override { return 0; }
    const char16_t* GetFileMask(std::int32_t) override { return nullptr; }
    const char16_t* GetDescription() override { return u"fake filter"; }
    void* GetAuxItem(std::int32_t) override { return nullptr; }
    HRESULT Load(zk_Stream*, zk_Image**, std::int32_t) override { return answer_; }
    HRESULT Save(zk_Stream*, zk_Image*, std::int32_t) override { return answer_; }
    HRESULT ReadInfo(zk_Stream*, jxUnknown*, std::int32_t) override { return answer_; }
    HRESULT InvokeAux(std::int32_t) override { return E_NOTIMPL; }

private:
    HRESULT answer_;
};

}  // namespace test
