// The documents made from zkimg's option table: the man page's option list,
// the bash and zsh completions and the Markdown option table. They are kept
// in the source tree (a cross build cannot run zkimg to make them), rewritten
// by the zkimg_docs program and held against the table by a test.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zkimg {

// The man page's option list: the roff between kManOptionsBegin and
// kManOptionsEnd in cli/zkimg.1.in.
std::string ManPageOptions();
inline constexpr const char* kManOptionsBegin =
    ".\\\" The option list is made from zkimg's option table by zkimg_docs.\n";
inline constexpr const char* kManOptionsEnd = ".\\\" End of the option list.\n";

// The Markdown option table: the lines between kMarkdownOptionsBegin and
// kMarkdownOptionsEnd of a document.
std::string MarkdownOptions();
inline constexpr const char* kMarkdownOptionsBegin =
    "<!-- The option table is made from zkimg's option table by zkimg_docs. -->\n";
inline constexpr const char* kMarkdownOptionsEnd = "<!-- End of the option table. -->\n";

// The completion scripts; `formats` are the extensions --to completes.
std::string BashCompletion(const std::vector<std::string>& formats);
std::string ZshCompletion(const std::vector<std::string>& formats);

// What lies between the lines `begin` and `end` of `document`; nullopt when
// either is missing.
std::optional<std::string> TextBetween(const std::string& document, const std::string& begin,
                                       const std::string& end);
// `document` with what lies between `begin` and `end` replaced by `text`;
// nullopt when either is missing.
std::optional<std::string> ReplaceBetween(const std::string& document, const std::string& begin,
                                          const std::string& end, const std::string& text);

}  // namespace zkimg
