/*
 * Picks the codec for a file name or for nameless bytes, and keeps the codecs already made. Name
 * lookups try the built-in table first and the catalog's masks second, and a miss becomes a
 * failure that lists the usable extensions. The result is a FileFormat that borrows a pointer to a
 * table entry or to a class inside the catalog, so the catalog must outlive it. CodecSet::Get
 * turns that pointer into a codec, using the address itself as the cache key. SniffFormat goes
 * through the same cache, so a codec made for probing serves the later read too.
 */
#include "formats/registry.h"

#include <algorithm>

#include "basics/paths.h"
#include "basics/text.h"
#include "codecs/filter_codec.h"
#include "codecs/pam_codec.h"
#include "codecs/png/png_codec.h"

namespace zkimg {
namespace {

// Drops the settings so that the function fits the table's `make` pointer.
std::unique_ptr<Codec> NewPam(const CodecSettings&) { return NewPamCodec(); }

}  // namespace

// The formats zkimg reads or writes itself, beside the modules' own.
struct BuiltInCodec {
    // Lower case and without the dot, because it is compared with LowerExtension's result as it
    // stands.
    const char* extension;
    // False for a format that is only written. There is no flag for writing: OutputFormatFor takes
    // every entry.
    bool reads;
    std::unique_ptr<Codec> (*make)(const CodecSettings& settings);
};

namespace {

constexpr BuiltInCodec kBuiltInFormats[] = {
    {"png", true, NewPngCodec},
    {"pam", false, NewPam},
};

}  // namespace

bool IsPng(const FileFormat& format) {
    // The factory's address identifies the entry. A module's class that handles PNG files gives
    // false, since its builtIn is null.
    return format.builtIn != nullptr && format.builtIn->make == NewPngCodec;
}

namespace {

const BuiltInCodec* BuiltInFormatFor(const std::string& path) {
    const std::string extension = LowerExtension(path);
    for (const BuiltInCodec& format : kBuiltInFormats) {
        if (extension == format.extension) return &format;
    }
    // A null sends the callers on to the modules' masks, so those are asked only about extensions
    // the table lacks.
    return nullptr;
}

// The extensions zkimg reads (or writes), lower case: each plain "*.ext" mask
// of the modules' filter classes, which both read and write, then its own.
std::vector<std::string> KnownExtensions(const ModuleCatalog& catalog, bool reading) {
    std::vector<std::string> extensions;
    // Keeps the first occurrence, so the order is that of the modules, and an extension that
    // several masks name is listed once.
    const auto add = [&](const std::string& extension) {
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.push_back(extension);
    };
    for (const LoadedModule& loaded : catalog.Modules()) {
        for (const FilterClass& filterClass : loaded.classes) {
            if (!filterClass.isFilter) continue;
            // "*.TGA" adds "tga". "*.tg?" and "*.*" are passed over for their wildcards, and "*."
            // for having nothing after the dot. Such masks can still match a file in ClassForFile;
            // they are only absent from this list.
            for (const std::string& mask : filterClass.masks) {
                // Only a plain "*.ext" names one extension.
                if (mask.size() > 2 && mask.rfind("*.", 0) == 0 &&
                    mask.find_first_of("*?", 2) == std::string::npos)
                    add(LowerCase(mask.substr(2)));
            }
        }
    }
    for (const BuiltInCodec& format : kBuiltInFormats) {
        // With `reading` true this adds png alone; with it false, png and pam.
        if (format.reads || !reading) add(format.extension);
    }
    return extensions;
}

// "zkimg reads .tga and .png": what a user can give in place of a name that
// no format takes.
std::string WhatZkimgTakes(const ModuleCatalog& catalog, bool reading) {
    std::vector<std::string> names;
    for (const std::string& extension : KnownExtensions(catalog, reading))
        names.push_back("." + extension);
    return (reading ? "zkimg reads " : "zkimg writes ") + JoinWithAnd(names);
}

// Puts the reason first and the remedy second. For "photo.xyz" on input the reason is "no module
// reads .xyz files"; a name without an extension gets a reason of its own, as there is nothing to
// quote.
Failure UnknownExtension(const std::string& path, const ModuleCatalog& catalog, bool reading) {
    const std::string extension = LowerExtension(path);
    const std::string reason =
        extension.empty()
            ? "no extension to tell the " + std::string(reading ? "input" : "output") + " format by"
            : "no module " + std::string(reading ? "reads" : "writes") + " ." + extension +
                  " files";
    // With no module at all, the folders searched say more than the list.
    return {"",
            kNoFormatForName,
            {reason, catalog.Modules().empty() ? NoModulesFound(catalog.Folders())
                                               : WhatZkimgTakes(catalog, reading)}};
}

}  // namespace

std::optional<FileFormat> InputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                         Failure& failure) {
    if (const BuiltInCodec* builtIn = BuiltInFormatFor(path)) {
        // Being in the table is not enough for input: an entry that is only written ends in the
        // failure below, without a look at the modules.
        if (builtIn->reads) return FileFormat{builtIn, nullptr};
        std::string reason = ".";
        reason += builtIn->extension;
        reason += " files can be written, not read";
        failure = {"", kNoFormatForName, {reason, WhatZkimgTakes(catalog, true)}};
        return std::nullopt;
    }
    if (const FilterClass* filterClass = catalog.ClassForFile(path)) {
        return FileFormat{nullptr, filterClass};
    }
    failure = UnknownExtension(path, catalog, true);
    return std::nullopt;
}

std::optional<FileFormat> OutputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                          Failure& failure) {
    if (const BuiltInCodec* builtIn = BuiltInFormatFor(path)) {
        return FileFormat{builtIn, nullptr};
    }
    if (const FilterClass* filterClass = catalog.ClassForFile(path)) {
        return FileFormat{nullptr, filterClass};
    }
    failure = UnknownExtension(path, catalog, false);
    return std::nullopt;
}

std::optional<FileFormat> OutputFormatForExtension(const std::string& extension,
                                                   const ModuleCatalog& catalog, Failure& failure) {
    // The name of standard output with that extension: what --to gives it.
    return OutputFormatFor("-." + extension, catalog, failure);
}

std::vector<std::string> OutputExtensions(const ModuleCatalog& catalog) {
    return KnownExtensions(catalog, false);
}

Codec* CodecSet::Get(const FileFormat& format, Failure& failure) {
    // Table entries and filter classes are distinct objects, so their addresses can share one key
    // space. Two FileFormat values for the same class find the same codec.
    const void* key = format.builtIn != nullptr ? static_cast<const void*>(format.builtIn)
                                                : static_cast<const void*>(format.filterClass);
    for (const auto& [owner, codec] : codecs_) {
        if (owner == key) return codec.get();
    }
    std::unique_ptr<Codec> codec;
    if (format.builtIn != nullptr) {
        codec = format.builtIn->make(settings_);
    } else if (format.filterClass != nullptr) {
        codec = NewFilterCodec(*format.filterClass, failure);
        // Nothing is stored on failure, so a later call for this format tries again.
        if (!codec) return nullptr;
    }
    // A module's failure has already returned with its own reason, so this one does not replace
    // it.
    if (!codec) {
        failure = {"cannot load", E_OUTOFMEMORY, {}};
        return nullptr;
    }
    codecs_.emplace_back(key, std::move(codec));
    // The set keeps ownership. The pointer stays good while the vector grows, because only the
    // unique_ptr moves and not the codec.
    return codecs_.back().second.get();
}

std::optional<FileFormat> SniffFormat(const std::function<Ref<zk_Stream>()>& open,
                                      const ModuleCatalog& catalog, CodecSet& codecs,
                                      Failure& failure) {
    // The built-in readers tell their files by signature, before any module is asked.
    for (const BuiltInCodec& builtIn : kBuiltInFormats) {
        if (!builtIn.reads) continue;
        const FileFormat format{&builtIn, nullptr};
        // A codec that cannot be made only rules out this candidate, so its failure is dropped and
        // the search goes on.
        Failure ignored;
        Codec* codec = codecs.Get(format, ignored);
        const Ref<zk_Stream> stream = open();
        if (codec != nullptr && stream && codec->Recognises(*stream)) return format;
    }
    const FilterClass* first = nullptr;
    for (const LoadedModule& module : catalog.Modules()) {
        for (const FilterClass& filterClass : module.classes) {
            if (!filterClass.isFilter || filterClass.probeFailure) continue;
            // Noted before the codec is made, so a class whose codec cannot be made can still be
            // the fallback, and the caller's own Get then reports why.
            if (first == nullptr) first = &filterClass;
            const FileFormat format{nullptr, &filterClass};
            Failure ignored;
            Codec* codec = codecs.Get(format, ignored);
            if (codec == nullptr) continue;
            // Each candidate gets a new stream, since the one before may have read part of its
            // own.
            const Ref<zk_Stream> stream = open();
            if (stream && codec->Recognises(*stream)) return format;
        }
    }
    if (first != nullptr) return FileFormat{nullptr, first};
    // Reached only when the catalog holds no filter class that could be asked.
    failure = {
        "", ZK_E_FILEREAD, {"standard input is not a PNG file, and no module is there to read it"}};
    return std::nullopt;
}

}  // namespace zkimg
