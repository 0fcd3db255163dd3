// Small helpers of the core suite: the last recorded error and a scoped
// image byte limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/recording_error_sink.h"
#include "zkcore/image.h"

namespace core_test {

// The last message a recording sink received, empty when none came.
inline std::string LastMessage(const test::RecordingErrorSink& errors) {
    return errors.Messages().empty() ? std::string() : errors.Messages().back();
}

// Sets the image byte limit for one test and puts the default back.
class ScopedImageByteLimit {
public:
    explicit ScopedImageByteLimit(std::uint64_t bytes) { zk::SetImageByteLimit(bytes); }
    ~ScopedImageByteLimit() { zk::SetImageByteLimit(zk::kDefaultImageByteLimit); }
    ScopedImageByteLimit(const ScopedImageByteLimit&) = delete;
    ScopedImageByteLimit& operator=(const ScopedImageByteLimit&) = delete;
};

}  // namespace core_test
