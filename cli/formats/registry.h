// Which codec reads or writes a file: by its name's extension, or, for bytes
// that come without a name (standard input), by their content; and each
// thread's codecs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/codec.h"
#include "modules/module_catalog.h"

namespace zkimg {

struct BuiltInCodec;  // zkimg's own: PNG, PAM

// A codec the registry chose: zkimg's own, or a module's filter class. It
// names the codec, which each thread makes for itself (CodecSet).
struct FileFormat {
    const BuiltInCodec* builtIn = nullptr;
    const FilterClass* filterClass = nullptr;
};

// Whether `format` is zkimg's own PNG.
bool IsPng(const FileFormat& format);

// The result code of a name that no format takes: no filter class (nor
// zkimg's own codec) is there for its kind of file.
inline constexpr HRESULT kNoFormatForName = E_NOINTERFACE;

// The format that reads `path`: .png through zkimg's PNG codec, anything a
// module's file mask claims through that module. Nullopt otherwise, with
// `failure` saying why (kNoFormatForName, no `what`): first the reason ("no
// module reads .jpg files"), then what zkimg reads instead ("zkimg reads
// .tga and .png"), or the folders searched when no module was found.
std::optional<FileFormat> InputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                         Failure& failure);
// The format that writes `path`: .png, .pam, or a module's.
std::optional<FileFormat> OutputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                          Failure& failure);
// The format that writes files ending in ".`extension`", as --to names it.
std::optional<FileFormat> OutputFormatForExtension(const std::string& extension,
                                                   const ModuleCatalog& catalog, Failure& failure);
// The extensions OutputFormatFor takes, lower case, for --to's completions
// and for the error a name none of them ends gets: each "*.ext" mask of the
// modules' filter classes, then zkimg's own.
std::vector<std::string> OutputExtensions(const ModuleCatalog& catalog);

// One thread's codecs, one per format, made when first needed.
class CodecSet {
public:
    explicit CodecSet(CodecSettings settings = {}) : settings_(settings) {}
    // Null with `failure` set when the codec cannot be made.
    Codec* Get(const FileFormat& format, Failure& failure);
    const CodecSettings& Settings() const { return settings_; }

private:
    CodecSettings settings_;
    std::vector<std::pair<const void*, std::unique_ptr<Codec>>> codecs_;
};

// The format of bytes without a name: PNG by its signature; otherwise the
// first filter class, in search order, whose ReadInfo accepts the bytes.
// When none does, the first filter class, so that its refusal tells what is
// wrong. `open` gives a new stream over the bytes, from their start, each
// time it is called. Nullopt with `failure` set when no module is there to
// ask.
std::optional<FileFormat> SniffFormat(const std::function<Ref<zk_Stream>()>& open,
                                      const ModuleCatalog& catalog, CodecSet& codecs,
                                      Failure& failure);

}  // namespace zkimg
