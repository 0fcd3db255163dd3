// Text shown to the user: JSON strings, and names with their control
// characters escaped.
#pragma once

#include <string>

namespace zkimg {

// `text` as a JSON string, quotes included, always valid UTF-8: quotes,
// backslashes and control characters escaped, and each byte that is not part
// of well-formed UTF-8 given as U+FFFD.
std::string JsonString(const std::string& text);

// `text` with each control character shown as an escape, so a message that
// names a file stays one line and cannot drive the terminal: "\\t", "\\n",
// "\\r", and "\\xHH" for each byte of any other (C0, DEL, C1 in UTF-8, and
// a lone byte from 0x80 to 0x9F). Everything else, backslashes included, is
// kept as it is.
std::string EscapeControlCharacters(const std::string& text);

// Whether `text` is well-formed UTF-8 throughout.
bool IsUtf8(const std::string& text);

}  // namespace zkimg
