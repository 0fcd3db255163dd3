/*
 * Works on paths as plain strings, without touching the file system: the extension and the mask
 * test both start from the last component, and the mask test is a recursive wildcard match that
 * ignores ASCII case.
 */
#include "basics/paths.h"

#include "basics/text.h"

namespace zkimg {
namespace {

// The same characters as sys::IsPathSeparator; kept here so that these
// helpers need nothing else of zkimg.
bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Matches(const char* mask, const char* name) {
    for (; *mask != '\0'; ++mask, ++name) {
        if (*mask == '*') {
            // Tries the rest of the mask at each remaining position, the empty end included:
            // "*.tga" on "a.tga" fails at "a.tga" and matches at ".tga".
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

}  // namespace

std::string LastPathComponent(const std::string& path) {
    std::size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    return path.substr(start);
}

std::string LowerExtension(const std::string& path) {
    const std::string name = LastPathComponent(path);
    const auto dot = name.find_last_of('.');
    // A leading or trailing dot gives no extension: ".tga" and "a." both yield "".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return LowerCase(name.substr(dot + 1));
}

bool MaskMatches(const std::string& mask, const std::string& path) {
    return Matches(mask.c_str(), LastPathComponent(path).c_str());
}

}  // namespace zkimg
