// What the fuzz targets share: the surroundings of one run, the host objects
// it holds, the option bytes they read alike, and the report of a property
// that did not hold. Internal to the harness (see harness.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/flt_tga.h"
#include "support/new_filter.h"
#include "zk/filter.h"
#include "zk/module.h"

// The module's entry point, linked in: the targets make their filters from
// its class record with test::NewFilter, as a host would.
extern "C" std::int32_t zk_entrypoint(std::uint32_t message, std::int32_t index, ClassInfo* info);

namespace fuzz::detail {

// Says which property did not hold; the caller returns false.
bool Violated(const char* what);

// One run's surroundings: a quiet error sink and the image byte limit while
// it lasts; afterwards the allocator hook is off and every block taken during
// the run must have been given back.
class RunScope {
public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // Call once every object of the run is gone.
    bool Finish(bool held) const;

private:
    std::uint64_t previousLimit_;
    std::int64_t liveAtStart_;
};

// One reference to a host object, released at scope end.
template <typename T>
class Ref {
public:
    explicit Ref(T* object = nullptr) : object_(object) {}
    ~Ref() {
        if (object_ != nullptr) object_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // Takes over `object`'s reference, releasing the one held before.
    void Reset(T* object) {
        if (object_ != nullptr) object_->Release();
        object_ = object;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
};

// A property set for ReadInfo: the host's root object and its property map.
class PropertySet final : public jxUnknown {
public:
    PropertySet() = default;
    ~PropertySet() = default;
    void Destroy() override {}  // lives on the stack
};

// The n-th allocation from now fails; 0 leaves the allocator alone.
void ArmAllocationFault(std::int64_t n);

std::int64_t AllocationFaultOption(std::uint8_t options);

std::int32_t ReadS16(const std::uint8_t* bytes);
std::uint32_t ReadU16(const std::uint8_t* bytes);

// Each target's one run, inside the RunScope its entry point makes
// (read_targets.cpp, round_trip_target.cpp).
bool LoadOnce(const std::uint8_t* data, std::size_t size);
bool ReadInfoOnce(const std::uint8_t* data, std::size_t size);
bool RoundTripOnce(const std::uint8_t* data, std::size_t size);
bool PngLoadOnce(const std::uint8_t* data, std::size_t size);
bool PngRoundTripOnce(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz::detail
