// Room for a message the core writes into a caller's buffer, for C++ callers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace zk {

// The core's messages about a file name it at most twice (the loader's own
// reason repeats it) beside a short reason, so this much room holds them whole.
class MessageBuffer {
public:
    explicit MessageBuffer(const std::string& fileName) : text_(2 * fileName.size() + 1024, '\0') {}

    char* Data() { return text_.data(); }
    std::size_t Size() const { return text_.size(); }
    // The message written, up to its end.
    std::string Take() {
        text_.resize(std::strlen(text_.c_str()));
        return std::move(text_);
    }

private:
    std::string text_;
};

}  // namespace zk
