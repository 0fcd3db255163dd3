// zkimg_docs SOURCE_DIR MODULE_DIR: rewrites the documents made from zkimg's
// option table in the source tree: the man page's option list, the bash and
// zsh completions, and docs/zkimg.md's option table when it has one. The
// formats --to completes come from the modules in MODULE_DIR and zkimg's own.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "formats/registry.h"
#include "modules/module_catalog.h"
#include "options/option_docs.h"

namespace {

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteText(const std::string& path, const std::string& text) {
    if (ReadText(path) == text) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "zkimg_docs: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("zkimg_docs: wrote %s\n", path.c_str());
    return true;
}

// Replaces the marked part of the document at `path`; a document without the
// marks is left alone unless `required`.
bool UpdateBetween(const std::string& path, const char* begin, const char* end,
                   const std::string& text, bool required) {
    const auto document = ReadText(path);
    const auto updated =
        document ? zkimg::ReplaceBetween(*document, begin, end, text) : std::nullopt;
    if (updated) return WriteText(path, *updated);
    if (!required) return true;
    std::fprintf(stderr, "zkimg_docs: %s lacks the marks of its option list\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zkimg_docs SOURCE_DIR MODULE_DIR\n");
        return 2;
    }
    const std::string source = argv[1];
    zkimg::ModuleCatalog catalog;
    catalog.Load({argv[2]});
    const auto formats = zkimg::OutputExtensions(catalog);
    bool ok = UpdateBetween(source + "/cli/zkimg.1.in", zkimg::kManOptionsBegin,
                            zkimg::kManOptionsEnd, zkimg::ManPageOptions(), true);
    ok &= UpdateBetween(source + "/docs/zkimg.md", zkimg::kMarkdownOptionsBegin,
                        zkimg::kMarkdownOptionsEnd, zkimg::MarkdownOptions(), false);
    ok &= WriteText(source + "/cli/completions/zkimg.bash", zkimg::BashCompletion(formats));
    ok &= WriteText(source + "/cli/completions/_zkimg", zkimg::ZshCompletion(formats));
    return ok ? 0 : 1;
}
