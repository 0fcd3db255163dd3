// Where an output name leads, on the system the suite runs on (device and
// file number, or Windows' volume serial number and file index): the names
// of one file, or of one file still to be made, meet; others do not.
#include "output/output_targets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(OutputTargets, NamesMeetWhereTheyLeadToOneFile) {
    const test::ScratchFolder folder;
    folder.Write("x.png", {1});
    folder.Write("y.png", {1});
    fs::create_directories(folder / "d");
    std::error_code hard;
    fs::create_hard_link(folder / "x.png", folder / "h.png", hard);
    std::error_code soft;
    fs::create_symlink("x.png", folder / "l.png", soft);
    if (!soft) fs::create_directory_symlink("d", folder / "ld", soft);
    const struct {
        const char* a;
        const char* b;
        bool same;
        const std::error_code& needs;  // the link the case needs
    } cases[] = {
        {"x.png", "./x.png", true, hard},
        {"x.png", "y.png", false, hard},
        {"x.png", "h.png", true, hard},
        {"d/new.png", "d/./new.png", true, hard},
        {"d/new.png", "d/other.png", false, hard},
        {"d/sub/new.png", "d/sub/../sub/new.png", true, hard},
        {"new.png", "d/new.png", false, hard},
        {"x.png", "l.png", true, soft},
        {"d/new.png", "ld/new.png", true, soft},
        {"d/sub/new.png", "ld/sub/new.png", true, soft},
    };
    for (const auto& c : cases) {
        if (c.needs) continue;
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        const auto a = zkimg::OutputTargets::Resolve(folder.File(c.a));
        const auto b = zkimg::OutputTargets::Resolve(folder.File(c.b));
        ASSERT_TRUE(a.file && b.file);
        EXPECT_EQ(*a.file == *b.file, c.same);
    }
    if (hard) GTEST_SKIP() << "cannot make a hard link: " << hard.message();
    if (soft) GTEST_SKIP() << "cannot make a symbolic link: " << soft.message();
}

}  // namespace
