/*
 * Turns a Failure into one line of text, with or without the program and file name in front.
 */
#include "error_line.h"

#include <cstdint>
#include <cstdio>

#include "zkcore/result.h"

namespace zkimg {

std::string FormatCode(HRESULT code) {
    char text[16];
    // The unsigned cast prints a negative code's bits: E_OUTOFMEMORY gives 0x8007000E, ten
    // characters that fit the buffer.
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    return text;
}

std::string DescribeFailure(const Failure& failure) {
    std::string detail;
    for (const std::string& message : failure.messages) {
        if (message.empty()) continue;
        if (!detail.empty()) detail += "; ";
        detail += message;
    }
    // The code's general text serves only when no message has any words.
    if (detail.empty()) detail = zk::ResultMessage(failure.code);
    return failure.what + ": " + detail + " (" + zk::ResultName(failure.code) + " " +
           FormatCode(failure.code) + ")";
}

std::string FormatErrorLine(const std::string& file, const Failure& failure) {
    return "zkimg: " + file + ": " + DescribeFailure(failure);
}

}  // namespace zkimg
