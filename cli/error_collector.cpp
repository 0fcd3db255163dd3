/*
 * Routes each reported message to the reporting thread's innermost collector through a
 * thread-local pointer, or to standard error when there is none.
 */
#include "error_collector.h"

#include <new>
#include <utility>

#include "console.h"
#include "zkcore/error.h"

namespace zkimg {
namespace {
thread_local ErrorCollector* activeCollector = nullptr;
}  // namespace

void ReceiveMessage(const char* message, void*) {
    if (message == nullptr) return;
    ErrorCollector* collector = activeCollector;
    try {
        if (collector == nullptr) {
            PrintError(std::string("zkimg: ") + message);
        } else {
            collector->messages_.emplace_back(message);
        }
    } catch (const std::bad_alloc&) {
        // No memory to keep the message: the result code still tells the failure.
    }
}

void InstallErrorSink() { zk::SetErrorSink(ReceiveMessage, nullptr); }

// Remembers the collector active before, which the destructor restores; nested collectors must
// therefore end in reverse order.
ErrorCollector::ErrorCollector() : outer_(activeCollector) { activeCollector = this; }

ErrorCollector::~ErrorCollector() { activeCollector = outer_; }

// The collector stays active with an empty list; messages not taken are lost with it.
std::vector<std::string> ErrorCollector::Take() { return std::exchange(messages_, {}); }

}  // namespace zkimg
