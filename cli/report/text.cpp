/*
 * Turns UTF-16, GUIDs, raw bytes and paths into text for messages and JSON, and matches file names
 * against masks. Utf8SequenceAt is the shared judge of bytes: JsonString, EscapeControlCharacters
 * and IsUtf8 walk a string by the length it returns, and each decides for itself what a 0 means.
 * LastPathComponent likewise feeds LowerExtension and MaskMatches, so dots and letters in folder
 * names affect neither. No state is kept between calls.
 */
#include "report/text.h"

#include <cstdint>
#include <cstdio>

#include "platform/system.h"

namespace zkimg {
namespace {

// Expects a code point up to 0x10FFFF and does not look for surrogates; Utf8FromUtf16 has replaced
// those beforehand. U+00FC, for example, becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x3C = 0xBC.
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

// Maps ASCII letters only and ignores the locale, so the bytes of longer UTF-8 sequences pass
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Matches(const char* mask, const char* name) {
    for (; *mask != '\0'; ++mask, ++name) {
        if (*mask == '*') {
            // Tries the rest of the mask at each remaining position, the end included, so '*' may
            // stand for nothing. With "*.tga" and "a.tga" the tail ".tga" fails at 'a' and matches
            // one step on.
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
    // The caller must keep `at` below text.size(), because the first byte is read without a check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char first = byte(0);
    if (first < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the bounds of the second byte
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte sequences start at 0xC2.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        // Narrowing the second byte is enough to refuse the bad ranges: after 0xE0 and 0xF0 the
        // overlong forms, after 0xED the surrogates, after 0xF4 what lies past U+10FFFF. ED A0 80
        // would be U+D800 and gives 0.
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of the text is refused before
    // its second byte is read.
    if (left < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return length;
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
        // Reading text[1] is fine at the last unit too: it is then the terminating NUL and fails
        // the test. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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
    // The braces, 32 digits and four hyphens make 38 characters, plus the NUL.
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
        const char c = text[at];
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0) {
            out += "\\uFFFD";  // a byte that is no UTF-8 stands as the replacement character
            // Only one byte is skipped, so a valid character right after a broken lead byte is
            // still found.
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string EscapeControlCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto escapeByte = [&](unsigned char byte) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out += "\\x";
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8SequenceAt(text, at);
        const bool c1 =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F. Both bytes are escaped, so U+0085 comes
        // out as "\xc2\x85".
        if (c1) {
            escapeByte(byte);
            escapeByte(static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else if (length > 1) {
            out.append(text, at, length);
            at += length;
        } else {
            if (byte == '\t') {
                out += "\\t";
            } else if (byte == '\n') {
                out += "\\n";
            } else if (byte == '\r') {
                out += "\\r";
            } else if (byte < 0x20 || byte == 0x7F || (length == 0 && byte < 0xA0)) {
                // A lone byte from 0xA0 up goes to the branch below unchanged, so the result is
                // valid UTF-8 only if the input was.
                escapeByte(byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++at;
        }
    }
    return out;
}

bool IsUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string HexBytes(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // A plain char may be signed, and a byte from 0x80 up would then give a negative index.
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
    // A dot at the start or the end marks no extension: ".tga" and "a." give "", while "a.tar.GZ"
    // gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return LowerCase(name.substr(dot + 1));
}

bool MaskMatches(const std::string& mask, const std::string& path) {
    return Matches(mask.c_str(), LastPathComponent(path).c_str());
}

}  // namespace zkimg
