// Small path helpers: the last component of a path, its extension, and
// whether it matches a file mask.
#pragma once

#include <string>

namespace zkimg {

// What follows the last path separator of `path` (all of it when there is
// none): '/', and on Windows '\\' too, as sys::IsPathSeparator has them.
std::string LastPathComponent(const std::string& path);

// The extension of the last path component, lower case, without the dot;
// "" when there is none.
std::string LowerExtension(const std::string& path);

// Whether the last path component of `path` matches `mask` ("*.tga"), with
// '*' and '?' as wildcards and letters compared without regard to case.
bool MaskMatches(const std::string& mask, const std::string& path);

}  // namespace zkimg
