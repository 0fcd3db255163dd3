/*
 * Picks the code for an image file from its name and runs it. Built-in formats are tried first,
 * then the catalog's filter masks, and the resulting FileFormat steers ReadImage, ReadImageSize
 * and WriteImage. PNG reads open their file with OpenFileStream, which can insist on a file seen
 * earlier; PNG writes go through WriteFile and a C library file. Filter objects come from the
 * caller's FilterSet, which keeps them for later files. Two helpers work on raw PNG bytes: one
 * checks the size a header claims, the other drops the chunks the pixels do not need.
 */
#include "codecs/image_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/system.h"
#include "report/text.h"
#include "zkcore/file_stream.h"
#include "zkcore/image.h"

namespace zkimg {
namespace {

// The formats zkimg reads or writes itself, beside the modules' own.
struct BuiltInFormat {
    // Lower case and without the dot, because it is compared with what LowerExtension returns.
    const char* extension;
    FileKind kind;
    // False makes InputFormatFor refuse the extension with an error of its own; OutputFormatFor
    // does not look at it.
    bool reads;
};
constexpr BuiltInFormat kBuiltInFormats[] = {
    {"png", FileKind::Png, true},
    {"pam", FileKind::Pam, false},
};

// The result points into the static table, so it stays valid; null means the name has to be looked
// up among the modules. "photo.PNG" finds the png entry, since the extension is lowered first.
const BuiltInFormat* BuiltInFormatFor(const std::string& path) {
    const std::string extension = LowerExtension(path);
    for (const BuiltInFormat& format : kBuiltInFormats) {
        if (extension == format.extension) return &format;
    }
    return nullptr;
}

// The extensions zkimg reads (or writes), lower case: each plain "*.ext" mask
// of the modules' filter classes, which both read and write, then its own.
std::vector<std::string> KnownExtensions(const ModuleCatalog& catalog, bool reading) {
    std::vector<std::string> extensions;
    const auto add = [&](const std::string& extension) {
        // Several classes can claim one extension; the first mention keeps its place and later
        // ones are dropped, so the order is that of the catalog.
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.push_back(extension);
    };
    for (const LoadedModule& loaded : catalog.Modules()) {
        for (const FilterClass& filterClass : loaded.classes) {
            if (!filterClass.isFilter) continue;
            for (const std::string& mask : filterClass.masks) {
                // Only a plain "*.ext" names one extension.
                if (mask.size() > 2 && mask.rfind("*.", 0) == 0 &&
                    mask.find_first_of("*?", 2) == std::string::npos)
                    add(LowerCase(mask.substr(2)));
            }
        }
    }
    for (const BuiltInFormat& format : kBuiltInFormats) {
        // Reading lists png alone of these two; writing lists png and pam.
        if (format.reads || !reading) add(format.extension);
    }
    return extensions;
}

// "zkimg reads .tga and .png": what a user can give in place of a name that
// no format takes.
std::string WhatZkimgTakes(const ModuleCatalog& catalog, bool reading) {
    const std::vector<std::string> extensions = KnownExtensions(catalog, reading);
    std::string text = reading ? "zkimg reads " : "zkimg writes ";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        // With three extensions the separators are nothing, ", " and " and ", giving ".tga, .png
        // and .pam". The list is never empty, because png is in it for both directions.
        if (i > 0) text += i + 1 == extensions.size() ? " and " : ", ";
        text += "." + extensions[i];
    }
    return text;
}

std::string UnknownExtension(const std::string& path, const ModuleCatalog& catalog, bool reading) {
    const std::string extension = LowerExtension(path);
    std::string error = path + ": ";
    if (extension.empty()) {
        error +=
            "no extension to tell the " + std::string(reading ? "input" : "output") + " format by";
    } else {
        error +=
            "no module " + std::string(reading ? "reads" : "writes") + " ." + extension + " files";
    }
    // With no module at all, the folders searched say more than the list.
    if (catalog.Modules().empty()) return error + "; " + NoModulesFound(catalog.Folders());
    return error + "; " + WhatZkimgTakes(catalog, reading);
}

// Gives `file` a buffer of kFileBufferBytes from `storage`, which must
// outlive the file; without the memory the file keeps the C library's.
void UseLargeBuffer(std::FILE* file, std::vector<char>& storage) {
    try {
        storage.resize(kFileBufferBytes);
    } catch (const std::bad_alloc&) {
        return;  // the C library's own buffer serves, only with more calls
    }
    // setvbuf has to come before any other operation on the file, so this function must be called
    // straight after opening.
    std::setvbuf(file, storage.data(), _IOFBF, storage.size());
}

// Each byte is widened to 32 unsigned bits before its shift; as a plain int, a first byte of 0x80
// or more would be shifted into the sign bit. The bytes 0, 0, 1, 0 give 256.
std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

}  // namespace

HRESULT CheckPngHeaderSize(const std::uint8_t* head, std::size_t length) {
    static constexpr std::uint8_t kSignatureAndIhdr[] = {
        0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // The length test comes first, so the 16 bytes compared here and the fields up to head[25] are
    // known to be there. A shorter head passes as S_OK.
    if (length < kPngHeadBytes ||
        std::memcmp(head, kSignatureAndIhdr, sizeof kSignatureAndIhdr) != 0)
        return S_OK;
    // The signature takes 8 bytes and the chunk's length and type 8 more, so the width starts at
    // 16, the height at 20, the bit depth is at 24 and the colour type at 25.
    const std::uint32_t width = BigEndian32(head + 16);
    const std::uint32_t height = BigEndian32(head + 20);
    std::int32_t format = 0;
    switch (head[25]) {              // the colour type
    case 0: format = Gray8; break;   // grey
    case 2:                          // RGB
    // A palette image with transparency is read as Bgra32, but the tRNS chunk comes after these
    // bytes, so the smaller format is assumed.
    case 3: format = Bgr24; break;   // palette
    case 4:                          // grey and alpha
    case 6: format = Bgra32; break;  // RGBA
    default: return S_OK;
    }
    // The sizes are unsigned in the file and signed in the core; this test keeps the casts below
    // from turning a large value negative.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return S_OK;
    return zk::CheckImageSize(format, static_cast<std::int32_t>(width),
                              static_cast<std::int32_t>(height));
}

// Compacts the chunks in place with two positions: `from` walks the input and `to` marks the end
// of what is kept, never ahead of `from`. After the signature and a 25-byte IHDR both stand at 33;
// a text chunk with 10 data bytes moves only `from`, to 55, and the IDAT after it is copied down
// to 33. Kept chunks move whole, so their CRCs still match.
void KeepOnlyImageChunks(std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < sizeof kSignature ||
        std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return;
    static constexpr const char* kKept[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
    std::size_t from = sizeof kSignature;
    std::size_t to = from;
    // A chunk: length, type, data, CRC.
    while (bytes.size() - from >= 12) {
        const std::uint32_t length = BigEndian32(bytes.data() + from);
        // The loop condition guarantees the 12 bytes subtracted here. Comparing this way round
        // avoids adding 12 to a length near the 32-bit limit, and keeps `from` within the buffer,
        // so the subtractions around it cannot wrap.
        if (length > bytes.size() - from - 12) break;
        const std::size_t chunk = std::size_t{length} + 12;
        const bool kept = std::any_of(std::begin(kKept), std::end(kKept), [&](const char* type) {
            return std::memcmp(bytes.data() + from + 4, type, 4) == 0;
        });
        if (kept) {
            // The two ranges can overlap when little has been dropped so far, which memmove allows
            // and memcpy does not.
            std::memmove(bytes.data() + to, bytes.data() + from, chunk);
            to += chunk;
        }
        from += chunk;
    }
    // What the loop did not walk, a chunk that runs past the end or fewer than 12 trailing bytes,
    // follows the kept chunks unchanged.
    std::memmove(bytes.data() + to, bytes.data() + from, bytes.size() - from);
    bytes.resize(to + (bytes.size() - from));
}

Ref<zk_Image> ReadPng(const std::string& path, Failure& failure, ExpectedFile expected) {
    const Ref<zk::FileStream> input =
        OpenFileStream(path, zk::FileStream::Mode::Read, "cannot load", failure, expected);
    if (!input) return nullptr;
    input->SetBufferSize(kFileBufferBytes);
    return ReadPngFrom(*input, failure);
}

bool ReadPngSize(const std::string& path, ImageSize& size, Failure& failure,
                 ExpectedFile expected) {
    const Ref<zk::FileStream> input = OpenFileStream(
        path, zk::FileStream::Mode::Read, "cannot read the image information", failure, expected);
    if (!input) return false;
    return ReadPngSizeFrom(*input, size, failure);
}

Ref<zk::FileStream> OpenFileStream(const std::string& path, zk::FileStream::Mode mode,
                                   const char* what, Failure& failure, ExpectedFile expected) {
    std::string error;
    Ref<zk::FileStream> stream(zk::FileStream::Open(path, mode, error));
    const HRESULT code = mode == zk::FileStream::Mode::Read ? ZK_E_FILEREAD : E_FAIL;
    if (!stream) {
        failure = {what, code, {error.empty() ? "cannot open " + path : error}};
        return nullptr;
    }
    zk::FileIdentity opened;
    // The identity is taken from the stream already open, not from the path, so replacing the path
    // afterwards cannot change the answer. A stream that cannot give its identity counts as a
    // mismatch.
    if (expected != nullptr && !(stream->GetIdentity(opened) && opened == *expected)) {
        // A folder on the path replaced after the walk (by a link, say) would
        // lead out of the tree: nothing is read from what it leads to.
        failure = {what,
                   code,
                   {"it is not the file found when its folder was walked (the folder changed "
                    "since); nothing was read"}};
        return nullptr;
    }
    return stream;
}

std::uint64_t PixelBytes(const ImageSize& size, std::int32_t format) {
    // Both sides are widened before multiplying: 50000 x 50000 at 4 bytes is 10,000,000,000, more
    // than 32 bits hold. Negative sides become 0 first, or the cast would make them huge.
    return static_cast<std::uint64_t>(std::max(size.width, 0)) *
           static_cast<std::uint64_t>(std::max(size.height, 0)) *
           static_cast<std::uint64_t>(BytesPerPixel(format));
}

bool WritePng(zk_Image& image, const std::string& path, Failure& failure) {
    return WriteFile(path, failure,
                     [&](std::FILE* file, Failure& why) { return WritePngTo(image, file, why); });
}

std::optional<FileFormat> InputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                         std::string& error) {
    // Built-in formats come before the modules, so a module whose mask also claims .png or .pam is
    // not asked.
    if (const BuiltInFormat* builtIn = BuiltInFormatFor(path)) {
        if (builtIn->reads) return FileFormat{builtIn->kind, nullptr};
        error = path + ": ." + builtIn->extension + " files can be written, not read; " +
                WhatZkimgTakes(catalog, true);
        return std::nullopt;
    }
    if (const FilterClass* filterClass = catalog.ClassForFile(path)) {
        return FileFormat{FileKind::Filter, filterClass};
    }
    error = UnknownExtension(path, catalog, true);
    return std::nullopt;
}

std::optional<FileFormat> OutputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                          std::string& error) {
    if (const BuiltInFormat* builtIn = BuiltInFormatFor(path)) {
        return FileFormat{builtIn->kind, nullptr};
    }
    if (const FilterClass* filterClass = catalog.ClassForFile(path)) {
        return FileFormat{FileKind::Filter, filterClass};
    }
    error = UnknownExtension(path, catalog, false);
    return std::nullopt;
}

std::vector<std::string> OutputExtensions(const ModuleCatalog& catalog) {
    return KnownExtensions(catalog, false);
}

// Filters are found by the address of their class, so the catalog's FilterClass objects must stay
// in place while the set is used. The set keeps ownership and callers get a plain pointer, which
// stays good when the vector grows because only the Ref moves. A failed creation is not
// remembered, and the next call tries again.
zk_Flt2d* FilterSet::Get(const FilterClass& filterClass, Failure& failure) {
    for (const auto& [owner, filter] : filters_) {
        if (owner == &filterClass) return filter.get();
    }
    Ref<zk_Flt2d> filter = CreateFilter(filterClass, failure);
    if (!filter) return nullptr;
    filters_.emplace_back(&filterClass, std::move(filter));
    return filters_.back().second.get();
}

Ref<zk_Image> ReadImage(const std::string& path, const FileFormat& format, FilterSet& filters,
                        Failure& failure, ExpectedFile expected) {
    if (format.kind == FileKind::Png) return ReadPng(path, failure, expected);
    // Past the PNG case `filterClass` is dereferenced unchecked: `format` must come from
    // InputFormatFor, which pairs FileKind::Filter with a class and never returns Pam.
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return nullptr;
    return LoadThroughFilter(*filter, format.filterClass->info.classId, path, failure, expected);
}

bool ReadImageSize(const std::string& path, const FileFormat& format, FilterSet& filters,
                   ImageSize& size, Failure& failure, ExpectedFile expected) {
    if (format.kind == FileKind::Png) return ReadPngSize(path, size, failure, expected);
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return false;
    return ReadInfoThroughFilter(*filter, path, size, failure, expected);
}

bool WriteImage(zk_Image& image, const std::string& path, const FileFormat& format,
                FilterSet& filters, Failure& failure) {
    switch (format.kind) {
    case FileKind::Png: return WritePng(image, path, failure);
    case FileKind::Pam: return WritePamFile(image, path, failure);
    case FileKind::Filter: break;
    }
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return false;
    return SaveThroughFilter(*filter, format.filterClass->info.classId, image, path, failure);
}

bool WriteFile(const std::string& path, Failure& failure,
               const std::function<bool(std::FILE*, Failure&)>& write) {
    std::FILE* file = sys::OpenFile(path, "wb");
    if (file == nullptr) {
        failure = {"cannot write", E_FAIL, {"cannot open " + path + ": " + std::strerror(errno)}};
        return false;
    }
    // The file uses this memory until fclose, so the vector must outlive that call.
    std::vector<char> fileBuffer;
    UseLargeBuffer(file, fileBuffer);
    bool written = write(file, failure);
    // fclose stands first so that the file is closed even after a failed write, whose own reason
    // is then kept. Buffered bytes may reach the disk only here, so a full disk can first show up
    // at this point.
    if (std::fclose(file) != 0 && written) {
        failure = {"cannot write", E_FAIL, {std::strerror(errno)}};
        written = false;
    }
    return written;
}

}  // namespace zkimg
