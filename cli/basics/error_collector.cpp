#include "basics/error_collector.h"

#include <new>
#include <utility>

namespace zkimg {
namespace {
thread_local ErrorCollector* activeCollector = nullptr;
}  // namespace

ErrorCollector::ErrorCollector() : outer_(activeCollector) { activeCollector = this; }

ErrorCollector::~ErrorCollector() { activeCollector = outer_; }

std::vector<std::string> ErrorCollector::Take() { return std::exchange(messages_, {}); }

bool CollectMessage(const char* message) {
    ErrorCollector* collector = activeCollector;
    if (collector == nullptr) return false;
    try {
        collector->messages_.emplace_back(message);
    } catch (const std::bad_alloc&) {
        // No memory to keep the message: the result code still tells the failure.
    }
    return true;
}

}  // namespace zkimg
