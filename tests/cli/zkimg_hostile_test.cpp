// zkimg through the built binary, as a hostile or unlucky user meets it:
// files that claim too much, inputs that are not files, signals, outputs that
// belong to someone, output that cannot be written, odd names.
#include <gtest/gtest.h>
#include <png.h>

#include "png_files.h"
#include "run_zkimg.h"

namespace {

using zkimg_test::RunZkimg;
using Bytes = std::vector<unsigned char>;

class ZkimgHostile : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        zkimg_test::WriteFileBytes(folder_ / name, bytes);
        return Path(name);
    }
    zkimg_test::ScratchFolder folder_;
};

// Refused from the header, before libpng allocates rows for the claimed width:
// the file that ends right after its header gets the same answer.
TEST_F(ZkimgHostile, PngClaimingAHugeSizeIsRefusedFromItsHeader) {
    const struct {
        const char* name;
        std::uint32_t width;
        int colorType;
        bool headerOnly;
        const char* refusal;
    } cases[] = {
        {"rgb.png", 2147483647, PNG_COLOR_TYPE_RGB, false,
         "image of 2147483647 x 1 pixels of 3 bytes needs 6442450941 bytes"},
        {"rgba.png", 400000000, PNG_COLOR_TYPE_RGB_ALPHA, false,
         "image of 400000000 x 1 pixels of 4 bytes needs 1600000000 bytes"},
        {"header-only.png", 2147483647, PNG_COLOR_TYPE_RGB, true,
         "image of 2147483647 x 1 pixels of 3 bytes needs 6442450941 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in =
            Write(c.name, zkimg_test::PngClaimingSize(c.width, 1, c.colorType, c.headerOnly));
        const auto result = RunZkimg({"convert", in, Path("out.tga")});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "zkimg: " + in + ": cannot load: " + c.refusal +
                                  ", more than the image byte limit of 1073741824 bytes "
                                  "(E_INVALIDARG 0x80070057)\n");
        EXPECT_FALSE(std::filesystem::exists(folder_ / "out.tga"));
    }
}

}  // namespace
