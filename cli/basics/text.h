// Small text helpers: the module's 16-bit texts, identifiers, hex bytes,
// lists of words and ASCII case.
#pragma once

#include <string>
#include <vector>

#include "zk/types.h"

namespace zkimg {

// UTF-8 of a NUL-terminated UTF-16 text; "" for null. Lone surrogates become U+FFFD.
std::string Utf8FromUtf16(const char16_t* text);

// "{4E5684E0-4ECC-46F2-A120-8C4010770DCA}"
std::string FormatGuid(const zk_GUID& id);

// "2f74c3bc" for "/tü": two lower-case hex digits per byte.
std::string HexBytes(const std::string& bytes);

// "a", "a and b", "a, b and c": the words of a message that names a list.
std::string JoinWithAnd(const std::vector<std::string>& words);

// ASCII lower case.
std::string LowerCase(std::string text);

}  // namespace zkimg
