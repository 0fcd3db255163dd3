// The fuzz targets' public entry points: each target's run inside its
// RunScope, and the lookup of a target by name (see harness.h).
#include "harness.h"

#include <string>

#include "harness_run.h"

namespace fuzz {

using detail::RunScope;

// LoadOnce has returned before Finish is called, so the filter, streams and images local to it are
// destroyed by then. Counting live blocks while they still existed would report them as leaks.
bool RunLoad(const std::uint8_t* data, std::size_t size) {
    const RunScope scope;
    const bool held = detail::LoadOnce(data, size);
    return scope.Finish(held);
}

bool RunReadInfo(const std::uint8_t* data, std::size_t size) {
    const RunScope scope;
    const bool held = detail::ReadInfoOnce(data, size);
    return scope.Finish(held);
}

bool RunRoundTrip(const std::uint8_t* data, std::size_t size) {
    const RunScope scope;
    const bool held = detail::RoundTripOnce(data, size);
    return scope.Finish(held);
}

#ifdef ZK_FUZZ_PNG
bool RunPngLoad(const std::uint8_t* data, std::size_t size) {
    const RunScope scope;
    const bool held = detail::PngLoadOnce(data, size);
    return scope.Finish(held);
}

bool RunPngRoundTrip(const std::uint8_t* data, std::size_t size) {
    const RunScope scope;
    const bool held = detail::PngRoundTripOnce(data, size);
    return scope.Finish(held);
}
#endif

// The whole name has to match, case included: "fuzz_load" finds RunLoad, while "load" or a path
// ending in the name finds nothing and gives null.
TargetFunction FindTarget(std::string_view name) {
    struct Entry {
        std::string_view name;
        TargetFunction function;
    };
    // A new target needs an entry here, or a lookup by name cannot reach it. The PNG pair sits
    // behind the same macro as its two functions above, so the table never refers to a function
    // left out of the build.
    static constexpr Entry kTargets[] = {
        {"fuzz_load", RunLoad},
        {"fuzz_read_info", RunReadInfo},
        {"fuzz_round_trip", RunRoundTrip},
#ifdef ZK_FUZZ_PNG
        {"fuzz_png_load", RunPngLoad},
        {"fuzz_png_round_trip", RunPngRoundTrip},
#endif
    };
    for (const Entry& entry : kTargets) {
        if (entry.name == name) return entry.function;
    }
    return nullptr;
}

}  // namespace fuzz
