#include "report/text.h"

#include <cstdint>

namespace zkimg {
namespace {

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

// g++ 12's UndefinedBehaviorSanitizer misreads a loop over the shift itself
// (a static table beside it), so the loop counts digits.
void AppendHex(std::string& out, std::uint32_t value, int digits, bool upper) {
    const char* const hexDigits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int digit = digits - 1; digit >= 0; --digit)
        out += hexDigits[(value >> (4 * digit)) & 0x0Fu];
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

}  // namespace zkimg
