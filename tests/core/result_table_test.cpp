// The result code table: every code of the host interface has its name and message.
#include <gtest/gtest.h>

#include <set>
#include <string>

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

}  // namespace
