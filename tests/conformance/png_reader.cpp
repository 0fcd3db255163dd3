// libpng reports errors by longjmp. Everything that owns memory lives in the
// caller's frame, so the jump never skips a destructor.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rgba_image.h"

namespace zk::conformance {
namespace {

// Decodes a PNG into 8-bit RGBA through libpng. ReadPngAsRgba opens the file, checks its
// signature, creates the libpng structs and hands over to DecodeRows, then frees the structs,
// closes the file and words the error if decoding failed. One PngReadState in its frame is shared
// by every step: the error callback leaves its message there, and DecodeRows fills the picture
// through row pointers kept beside it.
struct PngReadState {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {};
    RgbaImage image;
    std::vector<png_bytep> rows;
};

// An error handler must not return to libpng, so once the text is copied, cut to 255 characters,
// it jumps to the setjmp in DecodeRows.
void OnPngError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

// Takes the place of libpng's default handler, which prints to stderr; a warning does not fail the
// decode.
void OnPngWarning(png_structp, png_const_charp) {}

bool DecodeRows(PngReadState& state) {
    // Returns 0 when first reached and 1 after a jump from OnPngError, so it has to precede the
    // reading calls.
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_init_io(state.png, state.file);
    png_read_info(state.png, state.info);

    png_set_expand(state.png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    // Drops the low byte without rounding: 0x12FF becomes 0x12.
    png_set_strip_16(state.png);
    png_set_gray_to_rgb(state.png);
    png_set_add_alpha(state.png, 0xFF, PNG_FILLER_AFTER);  // only where there is no alpha
    png_set_interlace_handling(state.png);
    // Recomputes the row size for the transforms requested above; before this call
    // png_get_rowbytes would describe the stored format.
    png_read_update_info(state.png, state.info);

    const png_uint_32 width = png_get_image_width(state.png, state.info);
    const png_uint_32 height = png_get_image_height(state.png, state.info);
    if (png_get_rowbytes(state.png, state.info) != static_cast<std::size_t>(width) * 4) {
        std::snprintf(state.message, sizeof state.message, "unexpected row size after expansion");
        return false;
    }
    if (width > 65535 || height > 65535) {
        std::snprintf(state.message, sizeof state.message, "picture too large for a test");
        return false;
    }
    state.image.width = static_cast<int>(width);
    state.image.height = static_cast<int>(height);
    // The cast comes first so the product is formed in size_t: 40000 x 40000 x 4 exceeds 32 bits.
    state.image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    state.rows.resize(height);
    // The pointers go into the pixel buffer, so it must not be resized after this.
    for (png_uint_32 y = 0; y < height; ++y) {
        state.rows[y] = state.image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    }
    png_read_image(state.png, state.rows.data());
    // Reads on to the end chunk, so a file cut off after its pixels still fails.
    png_read_end(state.png, nullptr);
    return true;
}

}  // namespace

std::optional<RgbaImage> ReadPngAsRgba(const std::filesystem::path& file, std::string& error) {
    PngReadState state;
    state.file = std::fopen(file.c_str(), "rb");
    if (!state.file) {
        error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, state.file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        std::fclose(state.file);
        error = file.string() + " is not a PNG file";
        return std::nullopt;
    }
    // libpng was not told that the signature is consumed, so it expects to read those 8 bytes
    // itself.
    std::rewind(state.file);
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    if (state.png) state.info = png_create_info_struct(state.png);
    const bool decoded = state.png && state.info && DecodeRows(state);
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    std::fclose(state.file);
    if (!decoded) {
        error = "cannot decode " + file.string() + ": " +
                (state.message[0] ? state.message : "libpng could not start");
        return std::nullopt;
    }
    return std::move(state.image);
}

}  // namespace zk::conformance
