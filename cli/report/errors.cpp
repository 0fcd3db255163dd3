/*
 * Words the lines about failed, skipped and converted files, each text built on the one before:
 * FailureMessage joins the reasons, DescribeFailure adds the code, FileErrorMessage puts the file
 * in front. Messages from the core arrive through ReceiveMessage, which prints one only when
 * CollectMessage does not take it.
 */
#include "report/errors.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "report/console.h"
#include "zkcore/error.h"
#include "zkcore/result.h"

namespace zkimg {
std::string FormatCode(HRESULT code) {
    char text[16];
    // The unsigned cast keeps the bit pattern of a negative code; "0x", eight digits and the
    // terminator take 11 of the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    return text;
}

std::string FailureMessage(const Failure& failure) {
    std::string detail;
    for (const std::string& message : failure.messages) {
        // Skipping empty messages avoids stray separators: "", "a", "b" gives "a; b". If all are
        // empty, the code's own message is used.
        if (message.empty()) continue;
        if (!detail.empty()) detail += "; ";
        detail += message;
    }
    if (detail.empty()) detail = zk::ResultMessage(failure.code);
    return failure.what.empty() ? detail : failure.what + ": " + detail;
}

std::string DescribeFailure(const Failure& failure) {
    return FailureMessage(failure) + " (" + zk::ResultName(failure.code) + " " +
           FormatCode(failure.code) + ")";
}

std::string FileErrorMessage(const std::string& file, const Failure& failure) {
    return file + ": " + DescribeFailure(failure);
}

void PrintFileError(const std::string& file, const Failure& failure) {
    PrintMessage(FileErrorMessage(file, failure));
}

std::string SkippedMessage(const std::string& file, const std::string& why) {
    return file + ": skipped: " + why;
}

std::string ConvertedMessage(const std::string& input, const std::string& output) {
    return input + " -> " + output;
}

void PrintWarning(const std::string& what) { PrintMessage("warning: " + what); }

namespace {

void ReceiveMessage(const char* message, void*) {
    if (message == nullptr || CollectMessage(message)) return;
    // PrintMessage builds strings and may run out of memory; that exception must not travel into
    // the core that called the sink.
    try {
        PrintMessage(message);
    } catch (const std::bad_alloc&) {
        // No memory to tell the message: the result code still tells the failure.
    }
}

}  // namespace

void InstallErrorSink() { zk::SetErrorSink(ReceiveMessage, nullptr); }

}  // namespace zkimg
