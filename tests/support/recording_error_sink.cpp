/*
 * Registers Receive with the object itself as context, so messages reach messages_ as copies; the
 * object must stay in place.
 */
#include "recording_error_sink.h"

#include "zkcore/error.h"

namespace test {

RecordingErrorSink::RecordingErrorSink() { zk::SetErrorSink(&Receive, this); }

RecordingErrorSink::~RecordingErrorSink() { zk::SetErrorSink(nullptr, nullptr); }

void RecordingErrorSink::Receive(const char* message, void* context) {
    static_cast<RecordingErrorSink*>(context)->messages_.emplace_back(message);
}

}  // namespace test
