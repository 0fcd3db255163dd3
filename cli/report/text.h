// Text shown to the user: JSON strings, and names with their control
// characters and anything else a terminal could misread escaped.
#pragma once

#include <string>

namespace zkimg {

// `text` as a JSON string, quotes included: valid UTF-8 JSON that a
// terminal cannot misread, shown as it is or printed by a JSON tool. Quotes,
// backslashes and C0 controls get JSON's own escapes, which every JSON tool
// writes again. What JSON cannot carry (a byte that is not part of
// well-formed UTF-8) or a JSON tool would print as it is (DEL, C1 controls,
// bidirectional controls) reads back as the text EscapeForTerminal shows:
// `\xe9` (`\\xe9` in the JSON), `\xc2\x9b`, `\u202E` (`\\u202E`).
std::string JsonString(const std::string& text);

// Whether JsonString(text) reads back as `text` itself: it does unless
// `text` holds bytes that are not UTF-8, DEL, C1 or bidirectional controls.
bool JsonStringIsExact(const std::string& text);

// `text` as a terminal cannot misread it, so that a message naming a file
// stays one line, shows every byte of the name and cannot drive the
// terminal: `\t`, `\n`, `\r`, and `\xHH` for each byte of any other control
// character (C0, DEL, C1 in UTF-8) and for each byte that is not part of
// well-formed UTF-8; the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069), which would reorder the rest of the
// line, as `\u202E`. Everything else, backslashes included, is kept as it is.
std::string EscapeForTerminal(const std::string& text);

}  // namespace zkimg
