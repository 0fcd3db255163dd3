// RecordingErrorSink: collects what zk_Error reports while it is alive.
//
//   test::RecordingErrorSink errors;
//   filter->ReadInfo(&stream, &properties, 0);
//   EXPECT_EQ(errors.Messages(), std::vector<std::string>{"File read error"});
//
// Installs itself with zk::SetErrorSink on construction; on destruction puts
// back the default sink (standard error), since the core offers no way to ask
// for the sink that was set before. One at a time.
#pragma once

#include <string>
#include <vector>

namespace test {

class RecordingErrorSink {
public:
    RecordingErrorSink();
    ~RecordingErrorSink();
    RecordingErrorSink(const RecordingErrorSink&) = delete;
    RecordingErrorSink& operator=(const RecordingErrorSink&) = delete;

    const std::vector<std::string>& Messages() const { return messages_; }
    bool Empty() const { return messages_.empty(); }
    void Clear() { messages_.clear(); }

private:
    static void Receive(const char* message, void* context);
    std::vector<std::string> messages_;
};

}  // namespace test
