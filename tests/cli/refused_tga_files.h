// TGA files the module refuses, with the options that make it refuse and the
// words a user then sees: what convert and info --decode both must say.
#pragma once

#include <string>
#include <vector>

#include "support/tga_builder.h"

namespace zkimg_test {

struct RefusedTgaFile {
    const char* name;
    test::Bytes file;
    std::vector<std::string> options;
    // What the error line holds after "zkimg: FILE: " and before the code
    // (its start, where the rest tells the numbers).
    std::string message;
    // The code's name and value, as the line ends with them in parentheses.
    std::string code;
    std::string codeValue;
};

inline std::vector<RefusedTgaFile> RefusedTgaFiles() {
    return {
        {"tiny.tga",
         test::Bytes{0, 0, 2, 0, 0},
         {},
         "cannot load: File read error",
         "ZK_E_FILEREAD",
         "0x8006000E"},
        {"truncated.tga",
         test::TgaBuilder()
             .ImageType(10)
             .Size(64, 64)
             .PixelDepth(24)
             .RawPacket(3, test::Bytes(3 * 100, 1))
             .Build(),
         {},
         "cannot load: a stream read failed, or the image data cannot be used",
         "ZK_E_FILEREAD",
         "0x8006000E"},
        {"depth16.tga",
         test::TgaBuilder()
             .ImageType(2)
             .Size(2, 2)
             .PixelDepth(16)
             .Pixels(test::Bytes(8, 0))
             .WithFooter()
             .Build(),
         {},
         "cannot load: 16-bit pixels are not supported",
         "E_NOTIMPL",
         "0x80004001"},
        {"depth15.tga",
         test::TgaBuilder()
             .ImageType(2)
             .Size(2, 2)
             .PixelDepth(15)
             .Pixels(test::Bytes(8, 0))
             .WithFooter()
             .Build(),
         {},
         "cannot load: the file's pixel depth, image descriptor or image type is not supported",
         "E_FAIL",
         "0x80004005"},
        {"nomap.tga",
         test::TgaBuilder()
             .ImageType(1)
             .Size(2, 2)
             .PixelDepth(8)
             .Pixels(test::Bytes(4, 0))
             .WithFooter()
             .Build(),
         {},
         "cannot load: color map not present",
         "ZK_E_FILEREAD",
         "0x8006000E"},
        {"large.tga",
         test::TgaBuilder()
             .ImageType(10)
             .Size(100, 100)
             .PixelDepth(24)
             .RunPacket(128, {1, 2, 3})
             .WithFooter()
             .Build(),
         {"--max-image-bytes", "1000"},
         "cannot load: image of 100 x 100 pixels of 3 bytes needs 30000 bytes",
         "E_INVALIDARG",
         "0x80070057"},
    };
}

}  // namespace zkimg_test
