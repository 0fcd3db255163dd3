// The gathering of what zk_Error reports while one operation runs, so the
// module's own words ("File read error") reach the failure that follows.
#pragma once

#include <string>
#include <vector>

namespace zkimg {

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
    friend bool CollectMessage(const char* message);
    std::vector<std::string> messages_;
    ErrorCollector* outer_;
};

// Gives `message` to the collector active on this thread; false when none
// is. A message that finds no memory to be kept is dropped: the result code
// still tells the failure.
bool CollectMessage(const char* message);

}  // namespace zkimg
