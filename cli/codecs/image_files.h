// Image files: which code reads or writes a file, chosen by its name, and the
// readers and writers themselves: PNG through libpng, PAM written by the host,
// and every other format through a module's filter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/module_catalog.h"
#include "codecs/object_ref.h"
#include "report/errors.h"
#include "zk/filter.h"
#include "zk/image.h"
#include "zkcore/file_stream.h"

namespace zkimg {

enum class FileKind { Png, Pam, Filter };

// Images are read and written through buffers of this size, so that a
// conversion makes a system call per MiB rather than per row; reading only
// the size keeps the C library's small buffer, which the few bytes read fill.
inline constexpr std::uint32_t kFileBufferBytes = std::uint32_t{1} << 20;

// Opens `path` for writing through a large buffer, lets `write` fill it and
// closes it: a close that fails fails a write that had gone well, with the
// system's reason.
bool WriteFile(const std::string& path, Failure& failure,
               const std::function<bool(std::FILE*, Failure&)>& write);

// The file a read must find at its path, when one was found before (by a
// folder walk): null for whatever the path names when it is opened.
using ExpectedFile = const zk::FileIdentity*;

// A file by name on the core's file stream, which reads only regular files;
// null with `failure` set to `what` and the stream's reason, under
// ZK_E_FILEREAD for reading. With `expected`, a file that is not that one
// (its path leads elsewhere now) is closed unread and refused.
Ref<zk::FileStream> OpenFileStream(const std::string& path, zk::FileStream::Mode mode,
                                   const char* what, Failure& failure,
                                   ExpectedFile expected = nullptr);

struct FileFormat {
    FileKind kind = FileKind::Png;
    const FilterClass* filterClass = nullptr;  // for FileKind::Filter
};

struct ImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The bytes the pixels of an image of `size` and `format` take, as the
// progress and summary lines count them: 0 for a side below 1 or an unknown
// format.
std::uint64_t PixelBytes(const ImageSize& size, std::int32_t format);

// The format that reads `path`: .png through libpng, anything a module's
// file mask claims through that module. Nullopt with `error` set otherwise.
std::optional<FileFormat> InputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                         std::string& error);
// The format that writes `path`: .png, .pam, or a module's.
std::optional<FileFormat> OutputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                          std::string& error);
// The extensions OutputFormatFor takes, lower case, for --to's completions
// and for the error a name none of them ends gets: each "*.ext" mask of the
// modules' filter classes, then zkimg's own.
std::vector<std::string> OutputExtensions(const ModuleCatalog& catalog);

// One thread's filter objects, one a class, made when first needed: a filter
// object serves one call at a time, so threads never share one.
class FilterSet {
public:
    zk_Flt2d* Get(const FilterClass& filterClass, Failure& failure);

private:
    std::vector<std::pair<const FilterClass*, Ref<zk_Flt2d>>> filters_;
};

Ref<zk_Image> ReadImage(const std::string& path, const FileFormat& format, FilterSet& filters,
                        Failure& failure, ExpectedFile expected = nullptr);
// Width and height without decoding the pixels. False with `failure` set.
bool ReadImageSize(const std::string& path, const FileFormat& format, FilterSet& filters,
                   ImageSize& size, Failure& failure, ExpectedFile expected = nullptr);
// Writes to `path` as it is; atomic replacement is the caller's.
bool WriteImage(zk_Image& image, const std::string& path, const FileFormat& format,
                FilterSet& filters, Failure& failure);

// PNG. Reads into a new host image: grey as Gray8; grey with alpha, and
// palette, grey or RGB with transparency (tRNS), as Bgra32; palette without
// transparency and RGB as Bgr24; RGBA as Bgra32. 16-bit channels are scaled
// to 8 bits. Null with `failure` set when the file cannot be read.
Ref<zk_Image> ReadPng(const std::string& path, Failure& failure, ExpectedFile expected = nullptr);
// Width and height from the PNG's header, without decoding the pixels.
bool ReadPngSize(const std::string& path, ImageSize& size, Failure& failure,
                 ExpectedFile expected = nullptr);
// Writes `image` as an 8-bit PNG: Gray8 grey, Indexed8 and Bgr24 RGB,
// Bgra32 RGBA. False with `failure` set.
bool WritePng(zk_Image& image, const std::string& path, Failure& failure);
// The zlib level (0 to 9) of the PNG files written from now on; on Windows
// the system's encoder chooses its own.
void SetPngLevel(int level);
// The same on a stream or an open file the caller holds (standard input or
// output in memory).
// The bytes of a PNG's signature and IHDR chunk.
inline constexpr std::size_t kPngHeadBytes = 8 + 4 + 4 + 13 + 4;

// For a file that begins with `head`: when those bytes are a PNG signature
// and an IHDR chunk, the core's verdict on the size they claim (E_INVALIDARG,
// with the rule told to the error sink, when the image byte limit cannot
// hold it), so that either codec refuses it before allocating anything. The
// fewest bytes a pixel can take for the colour type stand in for the
// format. S_OK for anything else, which is the codec's to refuse.
HRESULT CheckPngHeaderSize(const std::uint8_t* head, std::size_t length);

// Drops from the PNG in `bytes` every chunk but IHDR, PLTE, tRNS, IDAT and
// IEND: text, profiles and the rest, which zkimg keeps none of and which a
// codec might decompress, at whatever size they inflate to, before the
// pixels. From a chunk that runs past the end on, the bytes stay as they
// are, for the codec to refuse; bytes without a PNG signature are left
// alone.
void KeepOnlyImageChunks(std::vector<std::uint8_t>& bytes);

Ref<zk_Image> ReadPngFrom(zk_Stream& input, Failure& failure);
bool ReadPngSizeFrom(zk_Stream& input, ImageSize& size, Failure& failure);
bool WritePngTo(zk_Image& image, std::FILE* file, Failure& failure);

// netpbm PAM: a text header, then the rows top row first, one byte a channel
// (TUPLTYPE GRAYSCALE, RGB or RGB_ALPHA). False with `error` set when the
// image cannot be written or the file refuses bytes.
bool WritePam(zk_Image& image, std::FILE* file, std::string& error);
// The same with the reason as a write failure, as WritePngTo gives it.
bool WritePamTo(zk_Image& image, std::FILE* file, Failure& failure);
// Writes `image` as a PAM file at `path` (created or truncated).
bool WritePamFile(zk_Image& image, const std::string& path, Failure& failure);

// Through a filter of the class `classId` (which chooses how a bare result
// code is explained), on the core's file streams.
bool ReadInfoThroughFilter(zk_Flt2d& filter, const std::string& path, ImageSize& size,
                           Failure& failure, ExpectedFile expected = nullptr);
// A new image from the filter's Load; null with `failure` set.
Ref<zk_Image> LoadThroughFilter(zk_Flt2d& filter, const zk_GUID& classId, const std::string& path,
                                Failure& failure, ExpectedFile expected = nullptr);
// Writes `image` to `path` (created or truncated) with the filter's Save.
bool SaveThroughFilter(zk_Flt2d& filter, const zk_GUID& classId, zk_Image& image,
                       const std::string& path, Failure& failure);
// The same on a stream the caller holds (standard input or output in memory).
bool ReadInfoFromStream(zk_Flt2d& filter, zk_Stream& stream, ImageSize& size, Failure& failure);
Ref<zk_Image> LoadFromStream(zk_Flt2d& filter, const zk_GUID& classId, zk_Stream& stream,
                             Failure& failure);
bool SaveToStream(zk_Flt2d& filter, const zk_GUID& classId, zk_Image& image, zk_Stream& stream,
                  Failure& failure);

// The rows of a host image in the channel order of PNG and PAM files, which
// both writers share: grey, or red, green, blue (and alpha).
struct OutputLayout {
    std::int32_t channels;  // 1 grey, 3 RGB, 4 RGBA
};
// Gray8 grey, Indexed8 and Bgr24 RGB, Bgra32 RGBA; nullopt for any other format.
std::optional<OutputLayout> LayoutFor(std::int32_t format);
// Why `image` cannot be written ("" when it can): no pixels, a size of 0 or
// less, a format without a layout, an Indexed8 image without a palette.
std::string CheckWritable(const zk_Image& image);
// Copies `row` of a writable image into `out`, which holds
// width x channels bytes, in its output layout.
void ConvertRowForOutput(zk_Image& image, std::int32_t row, std::uint8_t* out);

}  // namespace zkimg
