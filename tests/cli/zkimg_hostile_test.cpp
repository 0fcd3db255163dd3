// zkimg through the built binary, as a hostile or unlucky user meets it:
// files that claim too much, inputs that are not files, signals, outputs that
// belong to someone, output that cannot be written, odd names.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "png_files.h"
#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

using zkimg_test::RunZkimg;
using Bytes = std::vector<unsigned char>;

class ZkimgHostile : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        test::WriteFileBytes(folder_ / name, bytes);
        return Path(name);
    }
    // A UNIX socket bound at `name`; nothing listens on it.
    std::string Socket(const std::string& name) {
        std::string path = Path(name);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(descriptor);
        return path;
    }
    std::string Fifo(const std::string& name) {
        EXPECT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
        return Path(name);
    }
    std::string Link(const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, folder_ / name);
        return Path(name);
    }
    test::ScratchFolder folder_;
};

Bytes SmallTga() {
    return test::TgaBuilder()
        .ImageType(3)
        .Size(2, 1)
        .PixelDepth(8)
        .Pixels({5, 6})
        .WithFooter()
        .Build();
}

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

// Nothing is opened that could block or act: a FIFO without a writer would
// hang the run forever.
TEST_F(ZkimgHostile, InputThatIsNotARegularFileIsRefusedAtOnce) {
    std::filesystem::create_directory(folder_ / "folder.png");
    const struct {
        std::string path;
        const char* kind;
    } cases[] = {
        {Fifo("fifo.tga"), "a FIFO"},
        {Fifo("fifo.png"), "a FIFO"},
        {Socket("socket.tga"), "a socket"},
        {Path("folder.png"), "a folder"},
        {Link("fifo-link.tga", Path("fifo.tga")), "a FIFO"},
        {Link("null.tga", "/dev/null"), "a character device"},
        {Link("null.png", "/dev/null"), "a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string reason = "cannot open " + c.path + ": not a regular file (" + c.kind +
                                   ") (ZK_E_FILEREAD 0x8006000E)\n";
        const auto converted = RunZkimg({"convert", c.path, Path("out.pam")});
        EXPECT_EQ(converted.exitCode, 1);
        EXPECT_EQ(converted.err, "zkimg: " + c.path + ": cannot load: " + reason);
        const auto info = RunZkimg({"info", c.path});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_EQ(info.err, "zkimg: " + c.path + ": cannot read the image information: " + reason);
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.pam"));
}

TEST_F(ZkimgHostile, BatchWithAFifoAmongGoodFilesConvertsTheGoodOnes) {
    const std::string first = Write("a.tga", SmallTga());
    const std::string fifo = Fifo("b.tga");
    const std::string last = Write("c.tga", SmallTga());
    const auto result =
        RunZkimg({"convert", "-o", Path("out"), "--to", "png", "-j", "2", first, fifo, last});
    EXPECT_EQ(result.exitCode, 1);
    const auto lines = zkimg_test::ErrorLines(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;  // the FIFO, and the summary
    EXPECT_NE(lines[0].find("not a regular file (a FIFO)"), std::string::npos) << result.err;
    EXPECT_EQ(lines[1].rfind("zkimg: 2 converted, 1 failed, ", 0), 0u) << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out" / "a.png"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out" / "c.png"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out" / "b.png"));
}

}  // namespace
