// zk_Error: formatting, the embedding program's sink, the default sink, threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core_test_helpers.h"
#include "support/recording_error_sink.h"
#include "zkcore/error.h"

namespace {

TEST(ErrorSink, FormatsTheMessageAndPassesTheContext) {
    test::RecordingErrorSink errors;
    zk_Error("File read error");
    zk_Error("%s at %d of %u", "stop", -3, 7u);
    // Comparing the whole list also checks the order and that no further message came.
    EXPECT_EQ(errors.Messages(), (std::vector<std::string>{"File read error", "stop at -3 of 7"}));
}

TEST(ErrorSink, LongMessagesArriveWhole) {
    test::RecordingErrorSink errors;
    // The brackets around this text show that neither end is lost.
    const std::string longText(5000, 'x');
    zk_Error("[%s]", longText.c_str());
    EXPECT_EQ(core_test::LastMessage(errors), "[" + longText + "]");
}

TEST(ErrorSink, NullSinkRestoresStandardError) {
    { test::RecordingErrorSink errors; }  // puts the default back
    // Capturing starts once the recorder is gone. The default sink adds the line break, which the
    // message itself lacks.
    testing::internal::CaptureStderr();
    zk_Error("color map not present");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "color map not present\n");
}

TEST(ErrorSink, MessagesFromManyThreadsArriveWholeAndOneAtATime) {
    // The recorder's own lock would hide a race, so count with a sink that has none.
    struct Tally {
        // Plain ints on purpose: if zk_Error let two sink calls overlap, increments could be lost
        // and the totals fall short.
        int calls = 0;
        int intact = 0;
    } tally;
    zk::SetErrorSink(
        [](const char* message, void* context) {
            auto* counts = static_cast<Tally*>(context);
            ++counts->calls;
            // Both ends are checked, so a message that is cut at either end does not count as
            // intact.
            if (std::string(message).starts_with("thread ") &&
                std::string(message).ends_with(" done")) {
                ++counts->intact;
            }
        },
        &tally);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) zk_Error("thread %d message %d done", t, i);
        });
    }
    // The sink writes to tally on this stack, so the threads must finish before it is detached and
    // the totals are read.
    for (std::thread& thread : threads) thread.join();
    zk::SetErrorSink(nullptr, nullptr);
    // 8 threads with 200 messages each.
    EXPECT_EQ(tally.calls, 1600);
    EXPECT_EQ(tally.intact, 1600);
}

}  // namespace
