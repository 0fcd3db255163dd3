// The name tables: every result code of the host interface has its name and
// message, every pixel format its name.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "zk/image.h"
#include "zkcore/result.h"

namespace {

struct NamedResult {
    HRESULT code;
    const char* name;
};

constexpr NamedResult kEveryCode[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {ZK_E_FILEREAD, "ZK_E_FILEREAD"},
    {ZK_E_NOIMAGE, "ZK_E_NOIMAGE"},
};

TEST(ResultTable, EveryCodeHasItsNameAndAMessageOfItsOwn) {
    std::set<std::string> messages;
    for (const NamedResult& result : kEveryCode) {
        EXPECT_STREQ(zk::ResultName(result.code), result.name);
        const std::string message = zk::ResultMessage(result.code);
        EXPECT_FALSE(message.empty()) << result.name;
        EXPECT_TRUE(messages.insert(message).second) << result.name << " repeats " << message;
    }
}

TEST(ResultTable, UnknownCodeIsNamedUnknown) {
    EXPECT_STREQ(zk::ResultName(static_cast<HRESULT>(0x80041234u)), "UNKNOWN");
    EXPECT_STRNE(zk::ResultMessage(static_cast<HRESULT>(0x80041234u)), "");
}

// The names zkimg prints and hosts show; any other value is "unknown",
// including the formats' neighbours.
TEST(PixelFormatNames, EachFormatHasItsNameAndOtherValuesAreUnknown) {
    const struct {
        std::int32_t format;
        const char* name;
    } cases[] = {
        {Gray8, "Gray8"}, {Indexed8, "Indexed8"}, {Bgr24, "Bgr24"}, {Bgra32, "Bgra32"},
        {0, "unknown"},   {5, "unknown"},         {-1, "unknown"},  {INT32_MIN, "unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(zk::PixelFormatName(c.format), c.name) << c.format;
}

}  // namespace
