#include "shared/protocols/ipc/server_ipc_answer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace shared::ipc {
namespace {

TEST(ServerIpcAnswerTest, ParsesTargetsAndRefusesEveryOtherShape) {
    struct Case {
        std::string reply;
        bool ok;
        int error;
        bool hasTarget;
    };
    const std::string path = "\"endpoint_path\":\"/run/user/1000/orvo/ipc.sock\"";
    const Case cases[] = {
        {R"({"version":1,"status":"target",)" + path + R"(,"desktop_uid":1000,"server_uid":0})", true, 0, true},
        {R"({"version":1,"status":"not_ready"})", true, 0, false},
        {R"({"version":1,"status":"not_ready","extra":1})", false, EPROTO, false},
        {R"({"version":2,"status":"not_ready"})", false, EPROTO, false},
        {R"({"version":1.0,"status":"not_ready"})", false, EPROTO, false},
        {R"({"version":1,"status":"busy"})", false, EPROTO, false},
        {R"([1,2])", false, EPROTO, false},
        {R"({"version":1,"status":"target",)" + path + R"(,"desktop_uid":1000,"server_uid":4294967295})", false, EACCES, false},
        {R"({"version":1,"status":"target",)" + path + R"(,"desktop_uid":4294967296,"server_uid":0})", false, EOVERFLOW, false},
        {R"({"version":1,"status":"target",)" + path + R"(,"desktop_uid":-1,"server_uid":0})", false, EPROTO, false},
        {R"({"version":1,"status":"target","endpoint_path":"run/ipc.sock","desktop_uid":1,"server_uid":0})", false, EACCES, false},
        {R"({"version":1,"status":"target","endpoint_path":"/run/../ipc.sock","desktop_uid":1,"server_uid":0})", false, EACCES, false},
        {R"({"version":1,"status":"target",)" + path + R"(,"desktop_uid":1,"server_uid":0,"more":0})", false, EPROTO, false},
        {"{not json", false, EBADMSG, false},
        {"", false, EOVERFLOW, false},
        {std::string(4097, ' '), false, EOVERFLOW, false},
    };
    for (const auto& c : cases) {
        std::optional<ServerIpcTarget> target;
        std::error_code error;
        EXPECT_EQ(parseServerIpcAnswer(c.reply, target, error), c.ok) << c.reply;
        EXPECT_EQ(error.value(), c.error) << c.reply;
        EXPECT_EQ(target.has_value(), c.hasTarget) << c.reply;
    }
    std::optional<ServerIpcTarget> target;
    std::error_code error;
    ASSERT_TRUE(parseServerIpcAnswer(cases[0].reply, target, error));
    EXPECT_EQ(target->endpointPath, "/run/user/1000/orvo/ipc.sock");
    EXPECT_EQ(target->desktopUid, 1000u);
    EXPECT_EQ(target->serverUid, 0u);
}

TEST(ServerIpcAnswerTest, EndpointPathRule) {
    EXPECT_TRUE(isValidIpcEndpointPath("/a/b.sock"));
    EXPECT_TRUE(isValidIpcEndpointPath("/" + std::string(106, 'p')));
    const std::vector<std::string> bad = {"", "/", "/a/", "a/b", "/a//b", "/a/./b", std::string("/a\0b", 4), "/\xff",
                                          "/" + std::string(107, 'p')};
    for (const auto& path : bad) {
        EXPECT_FALSE(isValidIpcEndpointPath(path)) << path;
    }
}

}  // namespace
}  // namespace shared::ipc
