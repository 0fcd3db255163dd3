// What the fuzz targets share: the run scope, the allocation-fault option
// and the byte readers (see harness_run.h).
#include "harness_run.h"

#include <cstdio>

#include "filter/flt_tga.h"
#include "harness.h"
#include "zkcore/error.h"
#include "zkcore/image.h"
#include "zkcore_testing/allocator.h"

namespace fuzz::detail {
namespace {

void DiscardMessage(const char*, void*) {}

}  // namespace

bool Violated(const char* what) {
    std::fprintf(stderr, "fuzz: property violated: %s\n", what);
    return false;
}

// The limit and the live count are taken before anything changes, so the destructor can restore
// the one and Finish can compare with the other.
RunScope::RunScope()
    : previousLimit_(zk::ImageByteLimit()), liveAtStart_(zk::LiveAllocationCount()) {
    zk::SetErrorSink(DiscardMessage, nullptr);
    zk::SetImageByteLimit(kImageByteLimit);
}

RunScope::~RunScope() {
    zk::FailNthAllocation(0);
    zk::SetImageByteLimit(previousLimit_);
    zk::SetErrorSink(nullptr, nullptr);
}

bool RunScope::Finish(bool held) const {
    // Disarms a fault that never fired. A leak then fails the run even when the property held.
    zk::FailNthAllocation(0);
    if (zk::LiveAllocationCount() != liveAtStart_) return Violated("blocks were not given back");
    return held;
}

void ArmAllocationFault(std::int64_t n) {
    // With 0 the hook is left alone, so a run without the option arms nothing.
    if (n > 0) zk::FailNthAllocation(n);
}

std::int64_t AllocationFaultOption(std::uint8_t options) {
    // 0xB0 has bit 7 set and 3 in bits 4-6, so the fourth allocation fails; 0x30 gives 0, no
    // fault.
    return (options & 0x80) != 0 ? ((options >> 4) & 0x07) + 1 : 0;
}

std::int32_t ReadS16(const std::uint8_t* bytes) {
    // The 16-bit cast brings in the sign: bytes FF FF give -1, where ReadU16 gives 65535.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

std::uint32_t ReadU16(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace fuzz::detail
