// Small text helpers: the module's 16-bit texts, identifiers, JSON strings,
// file names and masks.
#pragma once

#include <string>
#include <vector>

#include "zk/types.h"

namespace zkimg {

// UTF-8 of a NUL-terminated UTF-16 text; "" for null. Lone surrogates become U+FFFD.
std::string Utf8FromUtf16(const char16_t* text);

// "{4E5684E0-4ECC-46F2-A120-8C4010770DCA}"
std::string FormatGuid(const zk_GUID& id);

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

// "2f74c3bc" for "/tü": two lower-case hex digits a byte.
std::string HexBytes(const std::string& bytes);

// What follows the last '/' of `path` (all of it when there is none).
std::string LastPathComponent(const std::string& path);

// "a", "a and b", "a, b and c": the words of a message that names a list.
std::string JoinWithAnd(const std::vector<std::string>& words);

// ASCII lower case.
std::string LowerCase(std::string text);

// The extension of the last path component, lower case, without the dot;
// "" when there is none.
std::string LowerExtension(const std::string& path);

// Whether the last path component of `path` matches `mask` ("*.tga"), with
// '*' and '?' as wildcards and letters compared without regard to case.
bool MaskMatches(const std::string& mask, const std::string& path);

}  // namespace zkimg
