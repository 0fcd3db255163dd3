// Gathers what zk_Error reports while one operation runs on this thread, so
// the module's own words ("File read error") reach the line about the file.
#pragma once

#include <string>
#include <vector>

namespace zkimg {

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
