// UTF-8 texts of the core's interface turned into the UTF-16 of Windows calls.
#pragma once

#if defined(_WIN32)
#include <string>

namespace zk::detail {

// The UTF-16 form of `text`; empty when `text` is not valid UTF-8. Throws
// std::bad_alloc when no memory can be had.
std::wstring WideFromUtf8(const char* text);
// The UTF-8 form of `text`; empty when it is not valid UTF-16.
std::string Utf8FromWide(const wchar_t* text);

}  // namespace zk::detail
#endif
