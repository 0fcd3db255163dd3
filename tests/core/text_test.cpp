// zk::strncmp: texts compared up to a count, a NUL ending both early.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "zk/api.h"

namespace {

struct Comparison {
    const char* a;
    const char* b;
    std::size_t count;
    int sign;  // of the expected answer
};

TEST(Strncmp, ComparesUpToTheCountOrTheFirstNul) {
    const Comparison cases[] = {
        {"TRUEVISION-XFILE", "TRUEVISION-XFILE", 16, 0},
        {"TRUEVISION-XFILE", "TRUEVISION-XFILX", 15, 0},  // difference past the count
        {"TRUEVISION-XFILE", "TRUEVISION-XFILX", 16, -1},
        {"abc", "abc", 100, 0},  // both end together
        {"abc", "abcd", 4, -1},  // the shorter text is less
        {"b", "a", 1, 1},
        {"\xC3", "a", 1, 1},  // bytes compare unsigned
        {"x", "y", 0, 0},
    };
    for (const Comparison& c : cases) {
        const int answer = zk::strncmp(c.a, c.b, c.count);
        const int sign = (answer > 0) - (answer < 0);
        EXPECT_EQ(sign, c.sign) << '"' << c.a << "\" vs \"" << c.b << "\" count " << c.count;
    }
}

}  // namespace
