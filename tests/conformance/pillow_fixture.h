// The set-up both Pillow conformance tests share: a scratch folder, a skip
// when Pillow is not installed, and the files pillow_writer.py writes there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "pillow_scripts.h"
#include "support/process_runner.h"
#include "support/scratch_folder.h"

namespace zk::conformance {

class PillowConformance : public testing::Test {
protected:
    void SetUp() override {
        if (!PillowIsInstalled(scratch_.Path())) {
            GTEST_SKIP() << "Pillow is not installed for " << kSystemPython
                         << " (Debian package python3-pil)";
        }
        if (auto failure = RunPillowScript("pillow_writer.py", Written(), scratch_.Path())) {
            FAIL() << *failure;
        }
    }

    const std::filesystem::path& Scratch() const { return scratch_.Path(); }
    // Where pillow_writer.py put its files.
    std::filesystem::path Written() const { return scratch_.Path() / "pillow"; }

private:
    test::ScratchFolder scratch_;
};

}  // namespace zk::conformance
