#include "report/text.h"

#include <cstdint>
#include <cstdio>

#include "platform/system.h"

namespace zkimg {
namespace {

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Matches(const char* mask, const char* name) {
    for (; *mask != '\0'; ++mask, ++name) {
        if (*mask == '*') {
            for (const char* rest = name;; ++rest) {
                if (Matches(mask + 1, rest)) return true;
                if (*rest == '\0') return false;
            }
        }
        if (*name == '\0') return false;
        if (*mask != '?' && Lower(*mask) != Lower(*name)) return false;
    }
    return *name == '\0';
}

// The length of the well-formed UTF-8 sequence at `text[at]` (overlong
// forms, surrogates and code points past U+10FFFF are not); 0 when there is none.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char first = byte(0);
    if (first < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the bounds of the second byte
    unsigned char high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The code point of the well-formed sequence of `length` bytes at `text[at]`.
std::uint32_t CodePointAt(const std::string& text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 1) return byte(0);
    static constexpr unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    std::uint32_t code = byte(0) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3Fu);
    return code;
}

bool IsC1Control(std::uint32_t code) { return code >= 0x80 && code <= 0x9F; }

// The embeddings, overrides and isolates: each changes the order in which a
// terminal shows what follows it on the line.
bool IsBidiControl(std::uint32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// What a JSON string may hold as it is but a terminal could act on: a JSON
// tool that prints the string would pass it on. (C0 controls JSON itself
// escapes, and every JSON tool escapes them again.)
bool IsRiskyInJson(std::uint32_t code) {
    return code == 0x7F || IsC1Control(code) || IsBidiControl(code);
}

void AppendHex(std::string& out, std::uint32_t value, int digits, bool upper) {
    static constexpr char kLower[] = "0123456789abcdef";
    static constexpr char kUpper[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += (upper ? kUpper : kLower)[(value >> shift) & 0x0F];
}

// `prefix`, then "x" and the byte in two hex digits: `\xe9` as shown, `\\xe9` inside a
// JSON string.
void AppendByteEscape(std::string& out, unsigned char byte, const char* prefix) {
    out += prefix;
    out += 'x';
    AppendHex(out, byte, 2, false);
}

// `prefix`, then "u" and the code point in four hex digits: `\u202E` as shown, `\\u202E`
// inside a JSON string.
void AppendCodeEscape(std::string& out, std::uint32_t code, const char* prefix) {
    out += prefix;
    out += 'u';
    AppendHex(out, code, 4, true);
}

}  // namespace

std::string LastPathComponent(const std::string& path) {
    std::size_t start = path.size();
    while (start > 0 && !sys::IsPathSeparator(path[start - 1])) --start;
    return path.substr(start);
}

std::string Utf8FromUtf16(const char16_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != 0; ++text) {
        std::uint32_t code = *text;
        if (code >= 0xD800 && code <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            code =
                0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(text[1]) - 0xDC00);
            ++text;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::string FormatGuid(const zk_GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(id.data1), static_cast<unsigned>(id.data2),
                  static_cast<unsigned>(id.data3), id.data4[0], id.data4[1], id.data4[2],
                  id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0) {
            // No JSON string holds this byte: it reads back as the text the
            // terminal shows.
            AppendByteEscape(out, byte, "\\\\");
            ++at;
            continue;
        }
        const std::uint32_t code = CodePointAt(text, at, length);
        at += length;
        if (IsBidiControl(code)) {
            // JSON could carry it, but a tool that prints the string would
            // let it reorder the line.
            AppendCodeEscape(out, code, "\\\\");
        } else if (IsRiskyInJson(code)) {
            for (std::size_t i = at - length; i < at; ++i)
                AppendByteEscape(out, static_cast<unsigned char>(text[i]), "\\\\");
        } else if (code == '"') {
            out += "\\\"";
        } else if (code == '\\') {
            out += "\\\\";
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code < 0x20) {
            AppendCodeEscape(out, code, "\\");
        } else {
            out.append(text, at - length, length);
        }
    }
    return out + "\"";
}

bool JsonStringIsExact(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0 || IsRiskyInJson(CodePointAt(text, at, length))) return false;
        at += length;
    }
    return true;
}

std::string EscapeForTerminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0) {
            AppendByteEscape(out, byte, "\\");
            ++at;
            continue;
        }
        const std::uint32_t code = CodePointAt(text, at, length);
        if (code == '\t') {
            out += "\\t";
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code < 0x20 || code == 0x7F || IsC1Control(code)) {
            // Each byte, as the terminal would have received it.
            for (std::size_t i = 0; i < length; ++i)
                AppendByteEscape(out, static_cast<unsigned char>(text[at + i]), "\\");
        } else if (IsBidiControl(code)) {
            AppendCodeEscape(out, code, "\\");
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

std::string HexBytes(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

std::string JoinWithAnd(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

std::string LowerCase(std::string text) {
    for (char& c : text) c = Lower(c);
    return text;
}

std::string LowerExtension(const std::string& path) {
    const std::string name = LastPathComponent(path);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return LowerCase(name.substr(dot + 1));
}

bool MaskMatches(const std::string& mask, const std::string& path) {
    return Matches(mask.c_str(), LastPathComponent(path).c_str());
}

}  // namespace zkimg
