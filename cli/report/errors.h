// One failed file and the line that tells the user about it, and the
// gathering of what zk_Error reports while one operation runs, so the
// module's own words ("File read error") reach that line.
#pragma once

#include <string>
#include <vector>

#include "zk/types.h"

namespace zkimg {

struct Failure {
    std::string what;                   // "cannot load"; may be empty
    HRESULT code = E_FAIL;              // the result that said no
    std::vector<std::string> messages;  // reported through zk_Error meanwhile
};

// "what: messages", the messages joined by "; " ("messages" alone when
// `what` is empty); the code's own message stands in when nothing was
// reported.
std::string FailureMessage(const Failure& failure);

// "what: messages (CODE_NAME 0xXXXXXXXX)"
std::string DescribeFailure(const Failure& failure);

// "zkimg: FILE: what: messages (CODE_NAME 0xXXXXXXXX)"
std::string FormatErrorLine(const std::string& file, const Failure& failure);

// "0x8006000E"
std::string FormatCode(HRESULT code);

// Routes the core's error sink here. Messages reported while no collector is
// active on the reporting thread go to standard error as "zkimg: message".
void InstallErrorSink();

// Active from construction to destruction on the constructing thread;
// collectors nest, the innermost one collects.
class ErrorCollector {
public:
    ErrorCollector();
    ~ErrorCollector();
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;

    // The messages so far, and empties the list.
    std::vector<std::string> Take();

private:
    friend void ReceiveMessage(const char* message, void* context);
    std::vector<std::string> messages_;
    ErrorCollector* outer_;
};

}  // namespace zkimg
