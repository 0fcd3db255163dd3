// The message of the one line a failed file gets on standard error.
#include "report/errors.h"

#include <gtest/gtest.h>

#include <thread>

#include "zk/api.h"

namespace {

using zkimg::Failure;
using zkimg::FileErrorMessage;

// Non-empty messages are joined with "; " and an empty one is dropped without leaving a stray
// separator: {"first", "", "second"} reads "first; second".
TEST(ErrorLine, CarriesTheModulesOwnMessages) {
    EXPECT_EQ(
        FileErrorMessage("bad.tga", Failure{"cannot load", ZK_E_FILEREAD, {"File read error"}}),
        "bad.tga: cannot load: File read error (ZK_E_FILEREAD 0x8006000E)");
    EXPECT_EQ(
        FileErrorMessage("a.tga", Failure{"cannot load", E_INVALIDARG, {"first", "", "second"}}),
        "a.tga: cannot load: first; second (E_INVALIDARG 0x80070057)");
}

TEST(ErrorLine, FallsBackToTheCodesMessage) {
    EXPECT_EQ(FileErrorMessage("a.tga", Failure{"cannot load", E_NOTIMPL, {}}),
              "a.tga: cannot load: the operation is not implemented (E_NOTIMPL 0x80004001)");
    // The cast is needed because 0x80001234 is above the largest positive value of the signed
    // 32-bit HRESULT. A code with no name still prints its hex value, after UNKNOWN.
    EXPECT_EQ(
        FileErrorMessage("a.tga", Failure{"cannot load", static_cast<HRESULT>(0x80001234u), {}}),
        "a.tga: cannot load: unknown result code (UNKNOWN 0x80001234)");
}

TEST(ErrorCollector, TakesWhatThisThreadReportsWhileActive) {
    zkimg::InstallErrorSink();
    zkimg::ErrorCollector outer;
    zk_Error("one %d", 1);
    {
        // Collectors nest: while this one lives it takes the thread's reports, so "two" never
        // reaches outer. Its end at the closing brace makes outer active again, in time for
        // "three".
        zkimg::ErrorCollector inner;
        zk_Error("two");
        EXPECT_EQ(inner.Take(), std::vector<std::string>{"two"});
    }
    // Another thread's report is not this operation's.
    std::thread([] { zk_Error("elsewhere"); }).join();
    zk_Error("three");
    EXPECT_EQ(outer.Take(), (std::vector<std::string>{"one 1", "three"}));
    // Take hands the messages over and leaves the collector empty, so a second call returns
    // nothing.
    EXPECT_TRUE(outer.Take().empty());
}

}  // namespace
